#!/bin/sh
# Times saves of an article with 30 camera pictures and their big copies,
# each a whole process of bench_storage's save mode: the first save into a
# new folder, and the article opened and saved again in its own folder.
# Given two builds of bench_storage (before and after a change), the rounds
# alternate between them. Prints per build the median and the spread
# (min-max) of each kind of save, in milliseconds.
#
#   bench/storage/measure-save.sh WORK_FOLDER ROUNDS BENCH_STORAGE [BENCH_STORAGE2]
# WORK_FOLDER must hold what a full bench_storage run left there (app/, src/):
#   build/bench-bin/bench_storage WORK_FOLDER
set -e
work=$1
rounds=$2
shift 2
ms() { date +%s%N | cut -c1-13; }
stats() { sort -n | awk '{a[NR]=$1} END {printf "median %d ms (%d-%d, %d rounds)\n", a[int((NR+1)/2)], a[1], a[NR], NR}'; }
out=$(mktemp -d)
i=0
while [ $i -lt "$rounds" ]; do
    i=$((i + 1))
    k=0
    for bin in "$@"; do
        k=$((k + 1))
        target=$work/app/articles/measure$k
        rm -rf "$target"
        t0=$(ms); QT_QPA_PLATFORM=offscreen "$bin" --save "$work/app" "$work/src" "$target" 2>/dev/null; t1=$(ms)
        echo $((t1 - t0)) >>"$out/new$k"
        t0=$(ms); QT_QPA_PLATFORM=offscreen "$bin" --save "$work/app" "$work/src" "$target" 2>/dev/null; t1=$(ms)
        echo $((t1 - t0)) >>"$out/again$k"
        rm -rf "$target"
    done
done
k=0
for bin in "$@"; do
    k=$((k + 1))
    echo "$bin:"
    printf '  save into a new folder:        '; stats <"$out/new$k"
    printf '  saved again in its own folder: '; stats <"$out/again$k"
done
rm -rf "$out"

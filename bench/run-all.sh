#!/bin/sh
# Runs every benchmark's full run, one after another, and keeps what each
# printed: bench/run-all.sh OUT writes OUT/<name>.out and OUT/summary.txt
# (start, end, load and status of each). Needs root and the packages of
# scripts/install-deps.sh, and a build (cmake --build build --target benchmarks).
set -u
cd "$(dirname "$0")/.." || exit 1
out=${1:?usage: bench/run-all.sh OUTPUT_FOLDER}
bin=${BUILD_DIR:-build}/bench-bin
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
: > "$out/summary.txt"
status=0
for name in archive articles_list editor editorlists field imaging site_sync startup storage update transfer ftp publish; do
    echo "$name start $(date +%T) load $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/summary.txt"
    began=$(date +%s)
    "$bin/bench_$name" > "$out/$name.out" 2>&1
    rc=$?
    [ $rc -eq 0 ] || status=1
    echo "$name end $(date +%T) load $(cut -d' ' -f1-3 /proc/loadavg) rc $rc seconds $(( $(date +%s) - began ))" >> "$out/summary.txt"
done
echo done >> "$out/summary.txt"
exit $status

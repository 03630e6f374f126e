#!/bin/sh
# clang_syntax.sh CLANGXX FLAGS... -- SOURCES...: checks each source with the
# given flags, three at a time; fails when any check fails.
clang=$1
shift
flags=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    flags="$flags '$1'"
    shift
done
shift
printf '%s\n' "$@" | xargs -P 3 -I{} sh -c "\"$clang\" $flags \"{}\" || exit 255"

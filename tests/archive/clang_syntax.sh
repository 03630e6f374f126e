#!/bin/sh
# clang_syntax.sh CLANGXX FLAGS... -- SOURCES...: checks the sources with the
# given flags as one translation unit (the Qt headers are parsed once).
clang=$1
shift
flags=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    flags="$flags '$1'"
    shift
done
shift
includes=""
while [ "$#" -gt 1 ]; do
    includes="$includes -include '$1'"
    shift
done
eval "exec \"\$clang\" $flags $includes '$1'"

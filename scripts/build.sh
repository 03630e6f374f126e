#!/bin/sh
# Configures (once) and builds the program and its tests into build/
# (benchmarks: cmake --build build --target benchmarks).
set -e
cd "$(dirname "$0")/.."
# Paths inside the tree are hashed relative to it, so that a clone in
# another folder hits the same compiler cache.
CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_BASEDIR
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

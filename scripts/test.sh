#!/bin/sh
# Installs what is missing, builds, and runs every test offscreen.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
exec ctest --output-on-failure --parallel "$(nproc)" --timeout 600

#!/bin/sh
# Installs what is missing, builds, and starts Vorna Scribe.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    # No display: run on the offscreen platform so the program still starts.
    export QT_QPA_PLATFORM=offscreen
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$BUILD_DIR/bin/vorna-scribe" "$@"

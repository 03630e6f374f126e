#!/bin/sh
# Runs a test program on an X server of its own, so that it can read what is
# really painted on a screen: a fresh Xvfb on a free display, Qt's xcb
# platform. Without Xvfb the test fails; it never falls back to offscreen.
#   run-on-xvfb.sh WIDTHxHEIGHTxDEPTH program [arguments...]
set -u
if [ $# -lt 2 ]; then
    echo "usage: run-on-xvfb.sh WIDTHxHEIGHTxDEPTH program [arguments...]" >&2
    exit 2
fi
screen=$1
shift
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "run-on-xvfb: Xvfb is not installed (Debian package xvfb, see scripts/install-deps.sh);" \
         "this test needs an X server of its own" >&2
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vorna-xvfb.XXXXXX") || exit 1
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 300 ]; then
        echo "run-on-xvfb: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null
        rm -rf "$work"
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
display=$(head -n 1 "$work/display")
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$work"
exit $status

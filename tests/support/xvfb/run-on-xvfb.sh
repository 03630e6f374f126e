#!/bin/sh
# Runs a test program on an X server of its own, so that it can read what is
# really painted on a screen: a fresh Xvfb on a free display, Qt's xcb
# platform. Without Xvfb the test fails; it never falls back to offscreen.
#   run-on-xvfb.sh WIDTHxHEIGHTxDEPTH program [arguments...]
# With XVFB_WINDOW_MANAGER set (openbox), that window manager runs on the
# server too, and the test runs once it manages the screen; a window manager
# that is missing or does not come up fails the test as well.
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
wm=
if [ -n "${XVFB_WINDOW_MANAGER:-}" ]; then
    for tool in "$XVFB_WINDOW_MANAGER" xprop xwininfo; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "run-on-xvfb: $tool is not installed (see scripts/install-deps.sh);" \
                 "this test needs a real window manager" >&2
            kill "$xvfb" 2>/dev/null
            rm -rf "$work"
            exit 1
        fi
    done
    HOME="$work" DISPLAY=":$display" "$XVFB_WINDOW_MANAGER" >"$work/wm.log" 2>&1 &
    wm=$!
    # A window manager announces itself on the root window once it manages it.
    tries=0
    until DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if ! kill -0 "$wm" 2>/dev/null || [ "$tries" -ge 100 ]; then
            echo "run-on-xvfb: $XVFB_WINDOW_MANAGER did not start:" >&2
            cat "$work/wm.log" >&2
            kill "$wm" "$xvfb" 2>/dev/null
            rm -rf "$work"
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$work"
exit $status

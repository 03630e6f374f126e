#!/bin/sh
# Runs the given functions of a test executable with TMPDIR on a file system
# that keeps no birth time: ext4 made with 128-byte inodes, on a loop device.
# Needs root (mount); fails when the file system cannot be made or mounted,
# or when it keeps birth times after all.
# usage: nobirthtime.sh <test executable> <function>...
set -eu
exe=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/nobirthtime.XXXXXX")
mnt=$work/mnt
mounted=
cleanup() {
    if [ -n "$mounted" ]; then
        # never a removal inside a file system still mounted
        umount "$mnt" || { echo "nobirthtime: $mnt could not be unmounted" >&2; return; }
        mounted=
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
fail() {
    echo "nobirthtime: $*" >&2
    exit 1
}
truncate -s 256M "$work/image" || fail "no image file"
mkfs.ext4 -q -F -I 128 "$work/image" >/dev/null 2>&1 || fail "mkfs.ext4 -I 128 failed"
mkdir "$mnt"
mount -o loop "$work/image" "$mnt" || fail "cannot mount an ext4 image here (root and a loop device are needed)"
mounted=1
touch "$mnt/probe"
[ "$(stat -c %W "$mnt/probe")" = 0 ] || fail "the file system keeps birth times after all"
rm "$mnt/probe"
status=0
TMPDIR=$mnt "$exe" "$@" || status=$?
exit $status

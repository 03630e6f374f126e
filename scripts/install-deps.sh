#!/bin/sh
# Installs every Debian package the build, the program and the tests use.
# Idempotent: does nothing (and prints nothing) when all of them are present.
set -e
PKGS="build-essential cmake ninja-build ccache pkg-config git
qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-webengine-dev-tools
qt6-image-formats-plugins qt6-qpa-plugins libqt6svg6 libgl-dev libglx-dev libopengl-dev libxkbcommon-dev
libsqlcipher-dev sqlcipher libssl-dev zlib1g-dev
vsftpd openssl ca-certificates curl zip unzip imagemagick python3 xvfb xauth openbox x11-utils xdotool clang unrtf
strace e2fsprogs"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and need root:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing >/dev/null
# vsftpd is only a test peer; never leave the system service running.
if command -v systemctl >/dev/null 2>&1; then systemctl disable --now vsftpd >/dev/null 2>&1 || true; fi
service vsftpd stop >/dev/null 2>&1 || true
exit 0

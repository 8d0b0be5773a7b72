#!/usr/bin/env bash
# Builds the Debian package of a build (cpack), installs it with dpkg -i,
# runs what it installed (screenfile --version, a make and a show of the demo
# art, the manual page; with QEMU and the DOS floppy image, a run of the demo
# on QEMU with the build folder out of sight) and removes it with dpkg -r.
# Needs root or sudo; a
# screenfile package already on the machine is left alone and the check
# skipped.
# Usage: scripts/package_test.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -n true 2>/dev/null; then
        echo "package_test: skipped: dpkg needs root or sudo"
        exit 0
    fi
    sudo=sudo
fi
if dpkg-query -W -f='${Status}' screenfile 2>/dev/null | grep -q "install ok installed"; then
    echo "package_test: skipped: a screenfile package is installed already"
    exit 0
fi

log=$(cd "$build" && cpack -G DEB 2>&1) || { echo "$log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/screenfile_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package_test: $deb was not made" >&2; exit 1; }

work=$(mktemp -d)
installed=false
cleanup() {
    if $installed; then $sudo dpkg -r screenfile >/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package_test: $*" >&2; exit 1; }

# Minimal images keep manual pages out of packages (dpkg path-exclude): this
# one's page comes in all the same.
$sudo dpkg --path-include='/usr/share/man/man1/screenfile.1*' -i "$deb" >/dev/null
installed=true

[ "$(/usr/bin/screenfile --version)" = "screenfile $version" ] || fail "screenfile --version"
share=/usr/share/screenfile
cmp -s "$share/SNAP.EXE" "$build/SNAP.EXE" || fail "$share/SNAP.EXE is not the build's"
(cd "$work" && /usr/bin/screenfile make "$share/demo/DEMO.ANS" -o DEMO.EXE >/dev/null) ||
    fail "make of the demo art"
shown=$(cd "$work" && /usr/bin/screenfile show DEMO.EXE --plain)
grep -q "Screen file demo" <<<"$shown" || fail "show of the demo: no menu"
[ "$(tail -1 <<<"$shown")" = "exit code 0" ] || fail "show of the demo: $(tail -1 <<<"$shown")"
# The installed program boots QEMU with nothing from the build folder: a
# private mount namespace lays an empty folder over it.
image=${SCREENFILE_DOS_IMAGE:-$top/../shared/freedos/fd144.img}
if [ -f "$image" ] && command -v qemu-system-i386 >/dev/null && $sudo unshare -m true 2>/dev/null; then
    image=$(cd "$(dirname "$image")" && pwd)/$(basename "$image")
    ran=$(cd "$work" && $sudo unshare -m sh -c 'mount -t tmpfs none "$1" && shift && exec "$@"' sh "$build" \
        /usr/bin/screenfile run --pc qemu --dos-image "$image" DEMO.EXE --tail /K123Q --keys 2 2>&1) ||
        fail "run of the demo on QEMU: $ran"
    [ "$(tail -1 <<<"$ran")" = "exit code 2" ] || fail "run of the demo on QEMU: $ran"
else
    echo "package_test: no run on QEMU (needs qemu-system-i386, $image and unshare)"
fi
page=$(MANPAGER=cat MANWIDTH=80 man screenfile 2>&1) || fail "man screenfile: $page"
grep -q "screenfile make MENU.ANS" <<<"$page" || fail "man screenfile shows no examples"

$sudo dpkg -r screenfile >/dev/null
installed=false
[ ! -e /usr/bin/screenfile ] || fail "dpkg -r left /usr/bin/screenfile"
echo "package_test: $(basename "$deb") installs, runs and goes again"

#!/usr/bin/env bash
# check-package.sh [tree]: builds the Debian package of a tree (default build/) and the package of
# its debug symbols beside it, holds the package to lintian (no error; warnings are shown) and to
# packaging/installed-files.txt, then installs it on this machine with apt-get, runs the installed
# player in testing mode from a folder of its own until it writes a picture, holds what the
# installed programs load to the package's dependencies (tools/check-runtime-libraries.sh), and
# removes the package, which must leave none of its files and no state in dpkg. It
# installs as root (with sudo when not root), and removes the package again on any failure; a
# package that was installed before is left alone and the check refuses to run.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
name=nivor-dorvin-3d-screensaver
list=$(pwd)/packaging/installed-files.txt
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

installed() {
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'
}

if installed; then
    echo "$name is installed on this machine already: remove it before checking the package"
    exit 1
fi

rm -f "$tree/${name}"_*.deb "$tree/${name}"-dbgsym_*.ddeb
cmake --build "$tree" --target package
package=$(realpath "$tree/${name}"_*_"$(dpkg --print-architecture)".deb)

echo "-- lintian $package"
lintian --fail-on error "$package"

echo "-- The package's files"
diff -u "$list" <(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' |
    sed 's|^\./usr/||' | LC_ALL=C sort)

run=$(mktemp -d)
remove() {
    if installed; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$name"
    fi
    rm -rf "$run"
}
trap remove EXIT

echo "-- apt-get install $package"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package"

echo "-- The installed player in testing mode"
(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$run" XDG_STATE_HOME="$run/state" \
    XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run" ALSOFT_DRIVERS=null \
    "/usr/bin/$name" /TESTINGMODE=1,1,1)
if [ ! -s "$run/Nivor Dorvin01.jpg" ]; then
    echo "The installed player wrote no picture into $run"
    exit 1
fi

echo "-- What the installed programs load"
tools/check-runtime-libraries.sh "$name"

echo "-- apt-get remove $name"
remove
trap - EXIT
left=0
# A package with no maintainer scripts or configuration files leaves nothing for a purge.
if dpkg-query -W -f='${Status}' "$name" >/dev/null 2>&1; then
    echo "apt-get remove left $name in dpkg's state \"$(dpkg-query -W -f='${Status}' "$name")\""
    left=1
fi
while IFS= read -r file; do
    if [ -e "/usr/$file" ]; then
        echo "apt-get remove left /usr/$file"
        left=1
    fi
done <"$list"
exit $left

#!/usr/bin/env bash
# check-runtime-libraries.sh <package>: runs the installed programs of the package the ways a user
# does and holds every shared object they load, the ones they open themselves included (the GL
# driver, FFmpeg for the user's music, the tray module, Qt's plugins), to the package's
# dependencies: each must belong to a package its Depends or Recommends reach through Depends.
# The runs: the player in testing mode without a display (EGL), playing a playlist of one wave
# file, which FFmpeg decodes; the wallpaper (GLX, SDL's X11, the tray) and the settings dialog (Qt)
# on a private X server until they have loaded what they load at start. The package must
# be installed; prints each object that no dependency brings, and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
player=/usr/bin/$name
settings=/usr/bin/$name-settings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Private folders for every run, with the playlist in the settings store.
export HOME=$work XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work
export ALSOFT_DRIVERS=null
chmod 700 "$work"
mkdir -p "$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver" "$work/trace"
cp tests/Audio/data/click.wav "$work/music.wav"
printf '%s\n' '; Nivor Dorvin registry store 1' \
    '[HKEY_LOCAL_MACHINE\Software\Brightvane\Nivor Dorvin 3D Screensaver]' \
    '"UsePlaylist"=sz:"2: 1"' "\"PlayList\"=sz:\"$work/music.wav\"" '; end' \
    >"$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver/registry.txt"

# Runs a program that does not end by itself on a private X server, with the loader's trace of
# the objects it loads in $work/trace/$1.*, until that trace has been still for three seconds
# (it has loaded what it loads at start), at most a minute; then ends it.
until_settled() {
    local trace=$1
    shift
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        trace=$1; shift
        LD_DEBUG=files LD_DEBUG_OUTPUT="$trace" "$@" >/dev/null 2>&1 &
        pid=$!
        last="" still=0
        for _ in $(seq 60); do
            sleep 1
            now=$(cat "$trace".* 2>/dev/null | wc -c)
            if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
            last=$now
            [ $still -ge 3 ] && break
        done
        kill -TERM $pid 2>/dev/null
        wait $pid || true' _ "$work/trace/$trace" "$@"
}

echo "-- The installed programs' runs"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files \
    LD_DEBUG_OUTPUT="$work/trace/headless" "$player" /TESTINGMODE=1,2,1 >/dev/null)
until_settled wallpaper "$player" /w
until_settled settings "$settings" /c

# Every object loaded, by the path the loader found.
grep -h 'calling init: /' "$work"/trace/* | sed 's/.*calling init: //' | LC_ALL=C sort -u \
    >"$work/objects"
[ -s "$work/objects" ] || { echo "The runs loaded nothing: the loader's trace is empty"; exit 1; }

# The package owning a path, as dpkg registered it (under /usr or, before the merge, under /).
owner() {
    local path=$1 candidate
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
        dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | sed 's/:.*//; s/,.*//' && return 0
    done
    return 1
}

# The packages that Depends (and Pre-Depends) reach from each one named, the named included.
reached() {
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances "$@" 2>/dev/null |
        grep -v '^ ' | sed 's/^<\(.*\)>$/\1/; s/:.*//'
}

direct=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}, ${Recommends}' "$name" |
    tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | LC_ALL=C sort -u)
# shellcheck disable=SC2086
{ echo "$name"; reached $direct; } | LC_ALL=C sort -u >"$work/allowed"

echo "-- $(wc -l <"$work/objects") objects loaded, against what the dependencies of $name reach"
missing=0
while IFS= read -r object; do
    if ! package=$(owner "$object"); then
        echo "  $object belongs to no package"
        missing=1
    elif ! grep -qxF "$package" "$work/allowed"; then
        echo "  $object is $package's, which no dependency of $name brings"
        missing=1
    fi
done <"$work/objects"
exit $missing

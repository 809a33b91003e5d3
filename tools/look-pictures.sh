#!/usr/bin/env bash
# Ten pictures of one flight as a person sees it: the player in testing mode
# (/TESTINGMODE=10,6,6: the first after 6 simulated seconds, then one every 6) at 1280x720 and
# graphics quality 3 on a private X server (Mesa llvmpipe), into build/pictures/look/, and a
# contact sheet of the ten, sheet.png, beside them. Builds the player and the sheet tool in build/
# first. The settings, state and runtime folders are private and removed at the end; a player
# that fails or runs past its limit ends the script with the log's last lines and status 1.
#   tools/look-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
readonly LIMIT=900  # seconds the player may take for the ten pictures

[ -f build/CMakeCache.txt ] || tools/configure.sh build -DND_SANITIZE=OFF -DND_TSAN=OFF \
    -DBUILD_FUZZERS=OFF -DND_WERROR=OFF
cmake --build build -j "${ND_JOBS:-3}" --target nivor-dorvin-3d-screensaver contact_sheet
player=$(pwd)/build/bin/nivor-dorvin-3d-screensaver
pictures=$(pwd)/build/pictures/look
rm -rf "$pictures"
mkdir -p "$pictures"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
export ALSOFT_DRIVERS=null
mkdir -p "$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '%s\n' '; Nivor Dorvin registry store 1' \
    '[HKEY_LOCAL_MACHINE\Software\Brightvane\Nivor Dorvin 3D Screensaver]' \
    '"GraphicsQuality"=sz:"2: 3"' '; end' \
    >"$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver/registry.txt"
log="$XDG_STATE_HOME/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log"

echo "Rendering ten pictures of the player into $pictures/"
status=0
(cd "$pictures" && timeout -k 10 "$LIMIT" xvfb-run -a -s "-screen 0 1280x720x24" \
    "$player" /TESTINGMODE=10,6,6 >"$work/player.out" 2>&1) || status=$?
shots=("$pictures"/*.jpg)
if [ "$status" -ne 0 ] || [ "${#shots[@]}" -ne 10 ] || [ ! -e "${shots[0]}" ]; then
    [ -e "${shots[0]}" ] || shots=()
    echo "The player ended with status $status (124: it ran past ${LIMIT} s) and saved" \
        "${#shots[@]} of ten pictures. The log's last lines:" >&2
    tail -n 25 "$log" >&2 2>/dev/null || cat "$work/player.out" >&2
    exit 1
fi
build/bin/contact_sheet "$pictures/sheet.png" 5 320 "${shots[@]}"
for file in "${shots[@]}" "$pictures/sheet.png"; do
    echo "  $file"
done

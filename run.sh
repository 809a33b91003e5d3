#!/usr/bin/env bash
# Installs what is missing, builds the player and the settings program, and runs the player.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${ND_JOBS:-$(nproc)}
# Let ccache reuse objects across clones of the project in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

tools/install-deps.sh
# The programs' own tree: optimised and unsanitized, whatever it was configured with before; the
# trees of ./test.sh live apart in build/asan, build/tsan and build/fuzz. A user's build never
# stops on a warning. CI's does, and CI then builds the tests here too: at -O2 GCC warns about
# code that the -O1 test trees never show it.
werror=OFF
if [ "${CI:-}" = true ]; then
    werror=ON
fi
tools/configure.sh build -DND_SANITIZE=OFF -DND_TSAN=OFF -DBUILD_FUZZERS=OFF -DND_WERROR=$werror
cmake --build build -j "$jobs" --target nivor-dorvin-3d-screensaver \
    nivor-dorvin-3d-screensaver-settings
if [ "${CI:-}" = true ]; then
    cmake --build build -j "$jobs"
fi

player=build/bin/nivor-dorvin-3d-screensaver

# With a display: the player full screen on every monitor.
if [ -n "${DISPLAY:-}" ] && xset q >/dev/null 2>&1; then
    exec "$player" "$@"
fi

# Without one: pictures of the running player, rendered in testing mode on a private X server,
# the first while the loading screen still fades out; its sound goes to a wave file, since a
# machine without a display seldom has a sound card. The run lasts 91 seconds of the title, long
# enough for every sound of a flight: the hooves come every 5 to 30 seconds, the driver's laugh
# every 60 to 110 (testing mode repeats the same flight, whose first laugh comes at about 82 s).
pictures=$(pwd)/build/pictures
rm -rf "$pictures"
mkdir -p "$pictures"
printf '[general]\ndrivers = wave\n[wave]\nfile = %s/sound.wav\n' "$pictures" >"$pictures/openal.conf"
echo "No display: rendering pictures of the player under Xvfb into $pictures/"
(cd "$pictures" && ALSOFT_CONF="$pictures/openal.conf" \
    xvfb-run -a -s "-screen 0 1280x720x24" ../bin/nivor-dorvin-3d-screensaver /TESTINGMODE=4,1,30)
echo "Pictures of the running player, and what it played:"
for file in "$pictures"/*.jpg "$pictures"/sound.wav; do
    [ -e "$file" ] && echo "  $file"
done

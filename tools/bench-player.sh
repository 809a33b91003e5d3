#!/usr/bin/env bash
# Measures the player at 1280x720 on a private X server (llvmpipe): in testing mode the time
# from start to the first presented frame and the frames per second of the frame loop; then,
# full screen with the frame limiter (30 fps: the X server reports no refresh rate), the frames
# per second held over ten seconds and the processor time it took. Prints the numbers; not a
# test (they depend on the machine).
#   tools/bench-player.sh [player]   (default: build/bin/nivor-dorvin-3d-screensaver)
set -euo pipefail
cd "$(dirname "$0")/.."
player=$(realpath "${1:-build/bin/nivor-dorvin-3d-screensaver}")
[ -x "$player" ] || { echo "No player at $player: build it first." >&2; exit 1; }
seconds=${ND_BENCH_SECONDS:-20}  # simulated seconds of the measured run, 25 frames each

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
export ALSOFT_DRIVERS=null
# A sanitized build's leak report at exit is not what is measured here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
    set -euo pipefail
    player=$1 seconds=$2 work=$3
    cd "$work"
    # Seconds the player takes with the given testing-mode switch, start to exit.
    run() {
        local start end
        start=$(date +%s.%N)
        "$player" "$1" >/dev/null 2>&1 || { echo "The player failed with $1" >&2; exit 1; }
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" "BEGIN { print e - s }"
    }
    run /TESTINGMODE=1,0,0 >/dev/null  # warm the caches once
    first=$(run /TESTINGMODE=1,0,0)
    long=$(run /TESTINGMODE=1,$seconds,0)
    frames=$((seconds * 25))
    awk -v first="$first" -v long="$long" -v frames="$frames" "BEGIN {
        printf \"Start to first presented frame (with its picture and the ordered release): %.0f ms\\n\", first * 1000
        printf \"Frame loop at 1280x720: %d frames in %.2f s: %.1f frames per second\\n\", frames, long - first, frames / (long - first)
    }"

    # Full screen with the limiter, ended by a key after ten seconds of frames.
    log="$XDG_STATE_HOME/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log"
    "$player" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        grep -q "Total video memory used" "$log" 2>/dev/null && break
        sleep 0.1
    done
    ticks() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }
    cpu_start=$(ticks)
    sleep 10
    cpu_end=$(ticks)
    xdotool key space
    wait "$pid" || true
    hz=$(getconf CLK_TCK)
    fps=$(sed -n "s/.*Average FPS: \([0-9.]*\).*/\1/p" "$log" | tail -1)
    awk -v fps="${fps:-0}" -v cpu="$(((cpu_end - cpu_start)))" -v hz="$hz" "BEGIN {
        printf \"Frame limiter at 30 fps in a window: %.1f frames per second (%+.1f%%), %.2f cores of processor time\\n\", fps, (fps / 30 - 1) * 100, cpu / hz / 10
    }"
' bench "$player" "$seconds" "$work"

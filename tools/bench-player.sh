#!/usr/bin/env bash
# Measures the player in testing mode at 1280x720 on a private X server (llvmpipe): the time
# from start to the first presented frame, and the frames per second of the frame loop. Prints
# both; not a test (the numbers depend on the machine).
#   tools/bench-player.sh [player]   (default: build/bin/nivor-dorvin-3d-screensaver)
set -euo pipefail
cd "$(dirname "$0")/.."
player=$(realpath "${1:-build/bin/nivor-dorvin-3d-screensaver}")
[ -x "$player" ] || { echo "No player at $player: build it first." >&2; exit 1; }
seconds=${ND_BENCH_SECONDS:-20}  # simulated seconds of the measured run, 25 frames each

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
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
' bench "$player" "$seconds" "$work"

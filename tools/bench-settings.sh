#!/usr/bin/env bash
# The settings program as a person opens it: the time from starting "/c" to its dialog shown, on
# a private X server at 1280x720 with Mesa llvmpipe held to two threads, the median and the
# largest of several runs (the first warms the caches and is not counted), beside the goal.
# Each run has its own private settings and runtime folders, removed at the end; every wait is
# bounded. Prints figures; asserts nothing (they depend on the machine).
#   tools/bench-settings.sh [settings program]
#   (default: build/bin/nivor-dorvin-3d-screensaver-settings)
# Environment: ND_BENCH_RUNS (counted runs; 5).
set -euo pipefail

readonly GOAL_MS=1000
readonly RUN_LIMIT=60  # seconds any one run may take to show its dialog

# ---- Inside the private X server ---------------------------------------------------------------
if [ "${1:-}" = --inner ]; then
    program=$2 work=$3 runs=$4
    times=""
    for run in $(seq 0 "$runs"); do
        folder="$work/$run"
        mkdir -p "$folder/config" "$folder/runtime"
        chmod 700 "$folder/runtime"
        start=$(date +%s.%N)
        XDG_CONFIG_HOME="$folder/config" XDG_RUNTIME_DIR="$folder/runtime" \
            "$program" /c >"$folder/settings.out" 2>&1 &
        pid=$!
        # Polled every 50 ms: xdotool's own --sync looks only every half second.
        window=""
        deadline=$((SECONDS + RUN_LIMIT))
        while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
            window=$(xdotool search --onlyvisible --name \
                'Nivor Dorvin 3D Screensaver .* Configuration$' 2>/dev/null | head -n 1) || true
            [ -n "$window" ] || sleep 0.05
        done
        end=$(date +%s.%N)
        if [ -z "$window" ]; then
            kill -9 "$pid" 2>/dev/null || true
            echo "FAILED: no dialog within $RUN_LIMIT s; the program's last output:" >&2
            tail -n 25 "$folder/settings.out" >&2
            exit 1
        fi
        # Only the time to the dialog is measured: the program is ended without a key.
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        [ "$run" -eq 0 ] || times+="$(awk -v s="$start" -v e="$end" 'BEGIN { print (e - s) * 1000 }')"$'\n'
    done
    printf "%s" "$times" | sort -n | awk -v goal="$GOAL_MS" '{ ms[NR] = $1 } END {
        median = ms[int((NR + 1) / 2)]
        printf "  \"/c\" to the dialog shown: median %.0f ms, largest %.0f ms over %d runs (goal: under %d ms: %s)\n",
            median, ms[NR], NR, goal, (median < goal ? "met" : "MISSED")
    }'
    exit 0
fi

# ---- Outside: a private X server -------------------------------------------------------------------
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/bin/nivor-dorvin-3d-screensaver-settings}")
[ -x "$program" ] || { echo "No settings program at $program: build it first." >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LP_NUM_THREADS=2
# A sanitized build's leak report at exit is not what is measured here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
echo "== the settings dialog (LP_NUM_THREADS=2, 1280x720)"
echo "  load average before (1, 5, 15 min): $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
timeout -k 10 600 xvfb-run -a -s "-screen 0 1280x720x24" \
    "$(realpath "$0")" --inner "$program" "$work" "${ND_BENCH_RUNS:-5}"

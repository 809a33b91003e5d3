#!/usr/bin/env bash
# The two programs as a person starts them, with no settings store and with one of 50,000 stored
# values (about 1.4 MB) under the product key, on a private X server at 1280x720 with Mesa
# llvmpipe held to two threads:
#   - the settings program: the time from starting "/c" to its dialog shown;
#   - the player: the time from its start to its end in testing mode after one frame
#     (/TESTINGMODE=1,0,0: it exits once the first presented frame is saved).
# Each the median and the largest of several runs (the first of each warms the caches and is not
# counted), with the median processor time of the program's process (which other programs on
# the machine disturb less than the time itself), beside the goals: the dialog within 1 s, and
# the large store adding less than 1 s to either program. Each run has its own private settings,
# state and runtime folders with a fresh copy of its store, removed at the end; every wait is
# bounded. Prints figures; asserts nothing (they depend on the machine).
#   tools/bench-settings.sh [settings program [player]]
#   (defaults: build/bin/nivor-dorvin-3d-screensaver-settings and the player beside it)
# Environment: ND_BENCH_RUNS (counted runs of each program with each store; 5).
set -euo pipefail

readonly GOAL_MS=1000             # the dialog shown
readonly GOAL_LARGE_STORE_MS=1000 # what the large store may add to either program
readonly LARGE_STORE_VALUES=50000
readonly RUN_LIMIT=60     # seconds the settings program may take to show its dialog
readonly PLAYER_LIMIT=180 # seconds the player may take to its end

# ---- Inside the private X server ---------------------------------------------------------------
if [ "${1:-}" = --inner ]; then
    settings=$2 player=$3 work=$4 runs=$5

    now() { date +%s.%N; }
    ms_between() { awk -v s="$1" -v e="$2" 'BEGIN { print (e - s) * 1000 }'; }
    ticks_per_s=$(getconf CLK_TCK)
    # A run's private folders with a fresh copy of store $2 (empty: none) in $folder.
    prepare_run() {
        folder="$work/run-$1"
        rm -rf "$folder"
        mkdir -p "$folder/config/Nivor Dorvin 3D Screensaver" "$folder/state" "$folder/runtime"
        chmod 700 "$folder/runtime"
        [ -z "$2" ] || cp "$2" "$folder/config/Nivor Dorvin 3D Screensaver/registry.txt"
    }
    # Milliseconds from starting "/c" to the dialog shown, and the processor time until then.
    dialog_ms() {
        prepare_run dialog "$1"
        local start end window="" deadline=$((SECONDS + RUN_LIMIT)) pid
        start=$(now)
        XDG_CONFIG_HOME="$folder/config" XDG_STATE_HOME="$folder/state" \
            XDG_RUNTIME_DIR="$folder/runtime" "$settings" /c >"$folder/settings.out" 2>&1 &
        pid=$!
        # Polled every 50 ms: xdotool's own --sync looks only every half second.
        while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
            window=$(xdotool search --onlyvisible --name \
                'Nivor Dorvin 3D Screensaver .* Configuration$' 2>/dev/null | head -n 1) || true
            [ -n "$window" ] || sleep 0.05
        done
        end=$(now)
        if [ -z "$window" ]; then
            kill -9 "$pid" 2>/dev/null || true
            echo "FAILED: no dialog within $RUN_LIMIT s; the program's last output:" >&2
            tail -n 25 "$folder/settings.out" >&2
            exit 1
        fi
        local cpu_ms
        cpu_ms=$(awk -v hz="$ticks_per_s" '{ print ($14 + $15) * 1000 / hz }' "/proc/$pid/stat")
        # Only the time to the dialog is measured: the program is ended without a key.
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        echo "$(ms_between "$start" "$end") $cpu_ms"
    }
    # Milliseconds from the player's start to its end after its first frame is saved, and its
    # processor time.
    player_ms() {
        prepare_run player "$1"
        local start end status=0 log="$folder/state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log"
        start=$(now)
        # From its own folder: testing mode saves its frame in the current one.
        (cd "$folder" && ALSOFT_DRIVERS=null XDG_CONFIG_HOME="$folder/config" \
            XDG_STATE_HOME="$folder/state" XDG_RUNTIME_DIR="$folder/runtime" \
            timeout -k 5 "$PLAYER_LIMIT" /usr/bin/time -f "%U %S" -o "$folder/cpu.txt" \
            "$player" /TESTINGMODE=1,0,0 >"$folder/player.out" 2>&1) || status=$?
        end=$(now)
        if [ "$status" -ne 0 ] || ! grep -q "Testing mode: saved" "$log" 2>/dev/null; then
            echo "FAILED: the player ended with status $status without a frame saved; its last lines:" >&2
            tail -n 25 "$log" "$folder/player.out" >&2 2>/dev/null || true
            exit 1
        fi
        echo "$(ms_between "$start" "$end") $(awk '{ print ($1 + $2) * 1000 }' "$folder/cpu.txt")"
    }
    # "median largest count processor" of the counted runs of measure $1 with store $2: the
    # times in milliseconds, the processor time the median of its own.
    measure() {
        local times="" run ms
        for run in $(seq 0 "$runs"); do
            ms=$("$1" "$2")
            [ "$run" -eq 0 ] || times+="$ms"$'\n'
        done
        # Each column sorted on its own.
        paste -d ' ' <(printf "%s" "$times" | cut -d ' ' -f 1 | sort -n) \
            <(printf "%s" "$times" | cut -d ' ' -f 2 | sort -n) |
            awk '{ wall[NR] = $1; cpu[NR] = $2 } END {
                m = int((NR + 1) / 2)
                print wall[m], wall[NR], NR, cpu[m]
            }'
    }
    # Prints one program's figures with no store and with the large one, then what it adds.
    report() {
        local what=$1 function=$2 goal=${3:-} median largest count cpu empty_ms empty_cpu store
        for store in "" "$work/large-store.txt"; do
            read -r median largest count cpu <<<"$(measure "$function" "$store")"
            awk -v what="$what" -v store="${store:+$LARGE_STORE_VALUES values}" -v median="$median" \
                -v largest="$largest" -v runs="$count" -v cpu="$cpu" -v goal="$goal" 'BEGIN {
                printf "  %s, %s: median %.0f ms (processor %.0f ms), largest %.0f ms over %d runs",
                    what, (store == "" ? "no store" : store), median, cpu, largest, runs
                if (goal != "")
                    printf " (goal: under %d ms: %s)", goal, (median < goal ? "met" : "MISSED")
                printf "\n"
            }'
            [ -n "$store" ] || { empty_ms=$median; empty_cpu=$cpu; }
        done
        awk -v values="$LARGE_STORE_VALUES" -v goal="$GOAL_LARGE_STORE_MS" -v added="$median" \
            -v empty="$empty_ms" -v cpu="$cpu" -v empty_cpu="$empty_cpu" 'BEGIN {
            added -= empty
            printf "    %d stored values add %.0f ms to the median and %.0f ms of processor time (goal: under %d ms: %s)\n",
                values, added, cpu - empty_cpu, goal, (added < goal ? "met" : "MISSED")
        }'
    }

    report '"/c" to the dialog shown' dialog_ms "$GOAL_MS"
    report "the player's start to its end after one frame in testing mode" player_ms
    exit 0
fi

# ---- Outside: a private X server -------------------------------------------------------------------
cd "$(dirname "$0")/.."
settings=$(realpath "${1:-build/bin/nivor-dorvin-3d-screensaver-settings}")
[ -x "$settings" ] || { echo "No settings program at $settings: build it first." >&2; exit 1; }
player=$(realpath "${2:-$(dirname "$settings")/nivor-dorvin-3d-screensaver}")
[ -x "$player" ] || { echo "No player at $player: build it first." >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Typed values as the settings tree writes them, all read by both programs' settings load.
{
    echo '; Nivor Dorvin registry store 1'
    echo '[HKEY_LOCAL_MACHINE\Software\Brightvane\Nivor Dorvin 3D Screensaver]'
    seq 1 "$LARGE_STORE_VALUES" | awk '{ printf "\"Stored%05d\"=sz:\"2: %d\"\n", $1, $1 }'
    echo '; end'
} >"$work/large-store.txt"
export LP_NUM_THREADS=2
# A sanitized build's leak report at exit is not what is measured here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
echo "== the settings dialog and the player's start, with no store and with $LARGE_STORE_VALUES stored values ($(stat -c %s "$work/large-store.txt") bytes; LP_NUM_THREADS=2, 1280x720)"
echo "  load average before (1, 5, 15 min): $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
timeout -k 10 1800 xvfb-run -a -s "-screen 0 1280x720x24" \
    "$(realpath "$0")" --inner "$settings" "$player" "$work" "${ND_BENCH_RUNS:-5}"

#!/usr/bin/env bash
# The animated wallpaper's processor time ("/w"), on a private X server at 1280x720 with Mesa
# llvmpipe held to two threads (LP_NUM_THREADS=2): the whole player process (llvmpipe's threads
# included), in cores, over 10 s
#   - while it runs, from the end of its opening fade, at its frame cap (25 frames a second on a
#     monitor whose refresh rate is a multiple of 25, else 30; Xvfb reports none, taken as 60 Hz),
#     with the average frame rate of that run;
#   - while a screensaver instance of the player (its full-screen run, started beside it) pauses
#     it, from the wallpaper's log line of the pause;
#   - while another program's window (xmessage, as large as the screen) covers it, from the
#     wallpaper's log line of that pause.
# Then the time the tray icon's pump takes on an idle pass of the main loop, on average and at
# most, over the whole run the screensaver paused (ND_LOG_TRAY_PUMP has the player log it at its
# end). Each figure is printed beside its goal (paused and covered: under 2 % of a core; the tray
# pump: under 0.2 ms a pass). Players named together are measured one after the other (an A/B of two builds under
# the same load). The settings, state and runtime folders are private and removed at the end (the
# screensaver writes its log to a state folder of its own). Every wait is bounded: a player that
# fails or never shows what is awaited ends the script with the log's last lines and status 1.
# Prints figures; asserts nothing (they depend on the machine).
#   tools/bench-wallpaper.sh [player...]   (default: build/bin/nivor-dorvin-3d-screensaver)
set -euo pipefail

readonly GOAL_PAUSED_PERCENT=2 GOAL_PUMP_MS=0.2
readonly MEASURE_SECONDS=10 WAIT_LIMIT=180  # seconds any awaited log line may take

# ---- Inside the private X server ----------------------------------------------------------------
if [ "${1:-}" = --inner ]; then
    player=$2 work=$3
    log="$XDG_STATE_HOME/Nivor Dorvin 3D Screensaver/Nivor Dorvin 3D Animated Wallpaper.log"
    cd "$work"
    pids=()  # what the exit kills
    trap 'for pid in ${pids[@]+"${pids[@]}"}; do kill -9 "$pid" 2>/dev/null || true; done' EXIT
    # Drops the process from those the exit kills.
    forget() {
        local kept=() pid
        for pid in "${pids[@]}"; do
            [ "$pid" = "$1" ] || kept+=("$pid")
        done
        pids=(${kept[@]+"${kept[@]}"})
    }

    fail() {
        echo "FAILED: $1" >&2
        if [ -f "$log" ]; then
            echo "The log's last lines:" >&2
            tail -n 25 "$log" >&2
        elif [ -s "$work/wallpaper.out" ]; then
            echo "No log; the player's last output:" >&2
            tail -n 25 "$work/wallpaper.out" >&2
        fi
        exit 1
    }
    # Waits until the wallpaper's log has the line; fails when the player ends first.
    await_line() {
        local line=$1 pid=$2
        for _ in $(seq 1 $((WAIT_LIMIT * 10))); do
            grep -qF "$line" "$log" 2>/dev/null && return 0
            kill -0 "$pid" 2>/dev/null || fail "the wallpaper ended before \"$line\""
            sleep 0.1
        done
        fail "no \"$line\" within $WAIT_LIMIT s"
    }
    start_wallpaper() {
        rm -f "$log"
        "$player" /w >"$work/wallpaper.out" 2>&1 &
        wallpaper=$!
        pids+=("$wallpaper")
        await_line "Deleting splash screen" "$wallpaper"  # the opening fade is over
    }
    # SIGTERM ends a run in order; past 30 s it is killed, and the run failed.
    end_process() {
        local pid=$1 status=0
        kill -TERM "$pid" 2>/dev/null || true
        (sleep 30 && kill -9 "$pid" 2>/dev/null) >/dev/null 2>&1 &
        local guard=$!
        wait "$pid" || status=$?
        kill "$guard" 2>/dev/null || true
        wait "$guard" 2>/dev/null || true
        [ "$status" -eq 0 ] || fail "a player did not end in order on SIGTERM (status $status)"
        forget "$pid"
    }
    ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    # The processor time of the process over the measuring time, in cores.
    measure_cores() {
        local pid=$1 before after
        before=$(ticks "$pid")
        sleep "$MEASURE_SECONDS"
        after=$(ticks "$pid")
        awk -v ticks="$((after - before))" -v hz="$(getconf CLK_TCK)" -v s="$MEASURE_SECONDS" \
            'BEGIN { printf "%.3f", ticks / hz / s }'
    }

    start_wallpaper
    running=$(measure_cores "$wallpaper")
    end_process "$wallpaper"
    fps=$(sed -n 's/.*Average FPS: \([0-9.]*\).*/\1/p' "$log" | tail -n 1)

    start_wallpaper
    mkdir -p "$work/screensaver-state"
    XDG_STATE_HOME="$work/screensaver-state" "$player" >"$work/screensaver.out" 2>&1 &
    screensaver=$!
    pids+=("$screensaver")
    await_line "Wallpaper paused: a screensaver started" "$wallpaper"
    paused=$(measure_cores "$wallpaper")
    end_process "$screensaver"
    end_process "$wallpaper"
    # "Tray pump: <passes> passes, <mean> ms on average, <max> ms at most": the three figures.
    pump=$(sed -n 's/.*Tray pump: \([0-9]*\) passes, \([0-9.]*\) ms [a-z ]*, \([0-9.]*\) .*/\1 \2 \3/p' \
        "$log" | tail -n 1)

    start_wallpaper
    xmessage -geometry 1280x720+0+0 "The wallpaper is covered" >/dev/null 2>&1 &
    cover=$!
    pids+=("$cover")
    await_line "Wallpaper paused: other windows cover it" "$wallpaper"
    covered=$(measure_cores "$wallpaper")
    kill "$cover" 2>/dev/null || true
    wait "$cover" 2>/dev/null || true
    forget "$cover"
    end_process "$wallpaper"

    awk -v running="$running" -v fps="${fps:-0}" -v paused="$paused" -v covered="$covered" \
        -v goal="$GOAL_PAUSED_PERCENT" -v pump="$pump" -v pump_goal="$GOAL_PUMP_MS" 'BEGIN {
        printf "  running: %.2f cores, %.1f frames per second on average over the run\n",
            running, fps
        percent = paused * 100
        printf "  paused by a screensaver: %.2f %% of a core (goal: under %d %%: %s)\n",
            percent, goal, percent < goal ? "met" : "MISSED"
        percent = covered * 100
        printf "  covered by another window: %.2f %% of a core (goal: under %d %%: %s)\n",
            percent, goal, percent < goal ? "met" : "MISSED"
        if (split(pump, p, " ") == 3) {
            printf "  tray pump over the paused run: %.3f ms a pass on average (goal: under %.1f",
                p[2], pump_goal
            printf " ms: %s), %.3f ms at most, %d passes\n", p[2] < pump_goal ? "met" : "MISSED",
                p[3], p[1]
        } else {
            printf "  tray pump: no tray icon in this run (see the log)\n"
        }
    }'
    exit 0
fi

# ---- Outside: the private folders and X server ----------------------------------------------------
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/bin/nivor-dorvin-3d-screensaver
players=()
for player in "$@"; do
    players+=("$(realpath "$player")")
    [ -x "${players[-1]}" ] || {
        echo "No player at $player: build it first (cmake --build build)." >&2
        exit 1
    }
done
script=$(realpath "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for player in "${players[@]}"; do
    rm -rf "${work:?}"/*
    mkdir -p "$work/config/Nivor Dorvin 3D Screensaver" "$work/state" "$work/runtime"
    chmod 700 "$work/runtime"
    echo "== The animated wallpaper: $player"
    echo "  (LP_NUM_THREADS=2, 1280x720, ${MEASURE_SECONDS} s each)"
    # Other programs on the machine raise the figures: their load, for the reader.
    echo "  load average before (1, 5, 15 min): $(cut -d ' ' -f 1-3 /proc/loadavg)" \
        "on $(nproc) cores"
    status=0
    LP_NUM_THREADS=2 ALSOFT_DRIVERS=null ND_LOG_TRAY_PUMP=1 XDG_CONFIG_HOME="$work/config" \
        XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
        timeout -k 10 900 xvfb-run -a -s "-screen 0 1280x720x24" \
        "$script" --inner "$player" "$work" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "The measurement failed (status $status)." >&2
        exit 1
    fi
done

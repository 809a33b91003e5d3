#!/usr/bin/env bash
# First, what a machine with a graphics card pays: our own processor time per title frame with no
# rasteriser at all (bench_title_scene's TitleFrame, the title's frame loop on the recording
# device), at graphics quality 3 and 4, the median of three runs of 900 frames each: the
# milliseconds per frame in all and by pass, and the draws, state changes and kB handed to the
# device per frame.
# Then the player as a person runs it, on a private X server at 1280x720 with Mesa llvmpipe
# held to two threads (LP_NUM_THREADS=2) unless the configuration names another size or thread
# count, each figure beside its goal:
#   - start to the first presented frame in testing mode, with the share of each load step (the
#     log's time stamps, and the lines ND_LOG_LOAD_STEPS adds after steps that log nothing);
#   - frames per second of the testing-mode frame loop;
#   - peak resident memory (VmHWM of the player's process, the largest of all its runs, and apart
#     the largest of the runs in a window, as a screensaver runs, and of those in testing mode);
#   - at the 30 fps cap, in a window: the frames per second held and the processor time of the
#     whole process (llvmpipe's threads included), in cores, the median of several runs (pinned
#     to two cores, at most 0.8 of a core leaves the machine more than half free);
#   - one frame split into its passes (ND_BENCH_PASSES: the GL work is finished after each pass,
#     so the split's sum exceeds a normal frame, where the passes overlap), with the processor
#     time of the whole process in each pass and the triangles and draw calls per frame counted
#     in the Direct3D layer.
# Configurations: graphics quality 3, 4 and the one the player picks itself on this machine
# (no stored value), then 3 and 4 again with the player and its X server pinned to two cores
# (taskset -c 0,1), then quality 3 on larger screens: 1920x1080 with 2 and 4 llvmpipe threads and
# 2560x1440 with 4. Each has its own private settings, state and runtime folders, removed at the
# end. Every wait is bounded: a player that fails, hangs or never shows a frame ends the script
# with the log's last lines and status 1. Prints figures; asserts nothing (they depend on the
# machine).
#   tools/bench-player.sh [player]   (default: build/bin/nivor-dorvin-3d-screensaver; the frame
#   benchmark is the bench_title_scene beside it)
# Environment: ND_BENCH_SECONDS (simulated seconds of the frame loop, 25 frames each; 20),
# ND_BENCH_CONFIGS (default "frame 3 4 auto 3:pinned 4:pinned 3@1920x1080 3@1920x1080/4
# 3@2560x1440/4"; "frame" is the figure without a rasteriser; a configuration is the quality, then
# ":pinned", "@" and the screen's size, "/" and the llvmpipe threads, each optional), ND_BENCH_CAP_RUNS (window runs at the cap, whose median is taken; 3).
set -euo pipefail

# Goals on this machine: frame rate, start, peak memory (by quality), processor time at the cap;
# and our own processor time per frame at quality 4 without a rasteriser.
readonly GOAL_FPS=30 GOAL_START_MS=2000 GOAL_PEAK_MB=300 GOAL_CORES=1.0 GOAL_FRAME_MS=1.5
# Pinned to two cores, the cap must leave the machine more than half free: at most this much.
readonly GOAL_PINNED_CORES=0.8
peak_goal_mb() {
    case $1 in
    3) echo 220 ;;
    4) echo 250 ;;
    *) echo "$GOAL_PEAK_MB" ;;
    esac
}
readonly RUN_LIMIT=180  # seconds any one run of the player may take
readonly CAP_OPENING=3 CAP_SECONDS=10 CAP_RUNS=${ND_BENCH_CAP_RUNS:-3}

# ---- Inside the private X server: one configuration ----------------------------------------------
if [ "${1:-}" = --inner ]; then
    player=$2 work=$3 seconds=$4
    log="$XDG_STATE_HOME/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log"
    cd "$work"
    testing_peak_kb=0

    fail() {
        echo "FAILED: $1" >&2
        if [ -f "$log" ]; then
            echo "The log's last lines:" >&2
            tail -n 25 "$log" >&2
        elif [ -s "$work/player.out" ]; then
            echo "No log; the player's last output:" >&2
            tail -n 25 "$work/player.out" >&2
        fi
        exit 1
    }
    # Seconds of the local day, as the log writes its times.
    now_of_day() { date +%H:%M:%S.%N | awk -F: '{ print $1 * 3600 + $2 * 60 + $3 }'; }
    # Polls the player's peak memory while it runs; kills it past the limit.
    watch_player() {
        local pid=$1 limit=$2 started=$SECONDS kb
        while kill -0 "$pid" 2>/dev/null; do
            kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$kb" ] && [ "$kb" -gt "$testing_peak_kb" ] && testing_peak_kb=$kb
            if [ $((SECONDS - started)) -ge "$limit" ]; then
                kill -9 "$pid" 2>/dev/null || true
                wait "$pid" 2>/dev/null || true
                fail "the player ran past ${limit} s"
            fi
            sleep 0.05
        done
    }
    # Runs the player with the given arguments to its end; sets $elapsed (s) and $started_at.
    run_player() {
        rm -f "$log"
        started_at=$(now_of_day)
        local start end status=0
        start=$(date +%s.%N)
        "$player" "$@" >"$work/player.out" 2>&1 &
        local pid=$!
        watch_player "$pid" "$RUN_LIMIT"
        wait "$pid" || status=$?
        end=$(date +%s.%N)
        [ "$status" -eq 0 ] || fail "the player ended with status $status ($*)"
        grep -q "Testing mode: saved" "$log" || fail "no frame was presented ($*)"
        elapsed=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    }

    run_player /TESTINGMODE=1,0,0  # warm the caches once
    run_player /TESTINGMODE=1,0,0
    first=$elapsed
    sed -n 's/.*Setting graphics quality: \([0-9]*\).*/  graphics quality in use: \1/p' "$log" | head -n 1
    # The start by the log: each load step's time from the start, its own time and its share.
    # A line is shown when it names a step, or when 20 ms or more went by before it.
    awk -v started="$started_at" -v goal="$GOAL_START_MS" '
        function at(text, parts, s) {
            split(substr(text, 1, 13), parts, ":")
            s = parts[1] * 3600 + parts[2] * 60 + parts[3] + parts[4] / 1000
            return s < started - 43200 ? s + 86400 : s  # past midnight
        }
        { time[NR] = at($0); text[NR] = NR == 1 ? "the log opened" : substr($0, 17) }
        text[NR] == "" { text[NR] = "(a blank line)" }
        /Testing mode: saved/ { last = NR; exit }
        END {
            total = time[last] - started
            printf "  start to the first presented frame (its picture saved): %.0f ms (goal: under %d ms: %s)\n",
                total * 1000, goal, (total * 1000 < goal ? "met" : "MISSED")
            printf "    %8s %8s %6s  %s\n", "at", "step", "share", "until the line"
            previous = started
            for (i = 1; i <= last; ++i) {
                named = text[i] ~ /^(Monitor 0 found|Using device|Loading scene|Loading screen shown|Init |Load step done|Loading sound|Loading index|Testing mode: saved)/
                if (i == 1 || named || time[i] - time[i - 1] >= 0.02 || i == last) {
                    printf "    %6.0f ms %+6.0f ms %5.1f%%  %s\n", (time[i] - started) * 1000,
                        (time[i] - previous) * 1000, (total > 0 ? (time[i] - previous) / total * 100 : 0),
                        substr(text[i], 1, 70)
                    previous = time[i]
                }
            }
        }' "$log"

    run_player "/TESTINGMODE=1,$seconds,0"
    awk -v first="$first" -v long="$elapsed" -v frames="$((seconds * 25))" -v goal="$GOAL_FPS" \
        -v size="$ND_BENCH_SIZE" 'BEGIN {
        fps = frames / (long - first)
        printf "  frame loop at " size ": %.1f frames per second (%d frames in %.2f s; goal: at least %d: %s)\n",
            fps, frames, long - first, goal, (fps >= goal ? "met" : "MISSED")
    }'

    # One frame by its passes: the last line of the split (the first frames link programs).
    ND_BENCH_PASSES=1 run_player /TESTINGMODE=1,6,0
    line=$(grep "Frame passes" "$log" | tail -n 1)
    [ -n "$line" ] || fail "the player wrote no split of its frame (ND_BENCH_PASSES)"
    echo "$line" | awk -F': ' '{
        n = split($2, passes, "; ")
        print "  one frame by its passes (GL work finished after each; ms, processor ms of the whole process, triangles, draw calls, state changes, kB uploaded):"
        for (i = 1; i <= n; ++i) {
            split(passes[i], f, " ")
            printf "    %-10s %7.2f ms %7.2f processor ms %8d triangles %5d draws %6d states %7.0f kB\n", f[1], f[2], f[3], f[4], f[5], f[6], f[7] / 1024
        }
    }'

    # The player itself, with its frame limiter, ended by a key after the opening and some
    # seconds of frames; prints "fps cores-after-the-opening cores-during-the-opening peak-kB" (it
    # runs in a subshell of its own, which cannot raise testing_peak_kb).
    measure_at_cap() {
        rm -f "$log"
        "$player" >"$work/player.out" 2>&1 &
        pid=$!
        for _ in $(seq 1 600); do
            grep -q "Total video memory used" "$log" 2>/dev/null && break
            kill -0 "$pid" 2>/dev/null || fail "the player ended before its first frame"
            sleep 0.1
        done
        grep -q "Total video memory used" "$log" 2>/dev/null || {
            kill -9 "$pid" 2>/dev/null || true
            fail "the player showed no frame within 60 s"
        }
        ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
        cpu_start=$(ticks)
        sleep "$CAP_OPENING"
        cpu_opened=$(ticks)
        sleep "$CAP_SECONDS"
        cpu_end=$(ticks)
        kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
        xdotool key space
        # The key ends it; past 20 s it is killed, and the run failed. The guard leaves the
        # caller's output alone, which would otherwise wait for it.
        (sleep 20 && kill -9 "$pid" 2>/dev/null) >/dev/null 2>&1 &
        guard=$!
        status=0
        wait "$pid" || status=$?
        kill "$guard" 2>/dev/null || true
        wait "$guard" 2>/dev/null || true
        [ "$status" -eq 0 ] || fail "the player did not end on a key (status $status)"
        fps=$(sed -n 's/.*Average FPS: \([0-9.]*\).*/\1/p' "$log" | tail -n 1)
        awk -v fps="${fps:-0}" -v opening="$((cpu_opened - cpu_start))" \
            -v after="$((cpu_end - cpu_opened))" -v hz="$(getconf CLK_TCK)" \
            -v o="$CAP_OPENING" -v a="$CAP_SECONDS" -v kb="$kb" \
            'BEGIN { printf "%.1f %.2f %.2f %d\n", fps, after / hz / a, opening / hz / o, kb }'
    }
    # Processor time varies between runs with the machine's other work: the median of several.
    cap_runs=""
    window_peak_kb=0
    for _ in $(seq 1 "$CAP_RUNS"); do
        run=$(measure_at_cap)
        cap_runs+="$run"$'\n'
        kb=${run##* }
        [ "$kb" -gt "$window_peak_kb" ] && window_peak_kb=$kb
    done
    cores_goal=$GOAL_CORES slack=1.1 bound="about"
    [ -n "${ND_BENCH_PINNED:-}" ] && cores_goal=$GOAL_PINNED_CORES slack=1.0 bound="at most"
    printf "%s" "$cap_runs" | sort -n -k 2 | awk -v goal="$cores_goal" -v slack="$slack" -v bound="$bound" -v o="$CAP_OPENING" '{
        fps[NR] = $1; cores[NR] = $2; opening[NR] = $3
        list = list (NR > 1 ? ", " : "") sprintf("%.2f", $2)
    } END {
        m = int((NR + 1) / 2)
        slowest = fps[1]
        for (i = 2; i <= NR; ++i) if (fps[i] < slowest) slowest = fps[i]
        # Below the cap the frame takes all the time it gets: the goal is not measured then.
        verdict = slowest < 29 ? "not at the cap" : (cores[m] <= goal * slack ? "met" : "MISSED")
        printf "  at the 30 fps cap in a window (%d runs): %.1f frames per second or more; processor time median %.2f cores (runs: %s; goal: %s %.1f: %s), %.2f during the opening fade (%d s)\n",
            NR, slowest, cores[m], list, bound, goal, verdict, opening[m], o
    }'
    # The goal holds for the larger of the two: testing mode also holds the screenshots' images.
    awk -v window="$window_peak_kb" -v testing="$testing_peak_kb" \
        -v goal="$(peak_goal_mb "$ND_BENCH_QUALITY")" 'BEGIN {
        mb = (window > testing ? window : testing) / 1024
        printf "  peak resident memory (VmHWM): %.0f MB (goal: under %d MB: %s); in a window %.0f MB, in testing mode %.0f MB\n",
            mb, goal, (mb < goal ? "met" : "MISSED"), window / 1024, testing / 1024
    }'
    exit 0
fi

# ---- Outside: the configurations, each on a private X server of its own ------------------------
cd "$(dirname "$0")/.."
player=$(realpath "${1:-build/bin/nivor-dorvin-3d-screensaver}")
[ -x "$player" ] || { echo "No player at $player: build it first." >&2; exit 1; }
seconds=${ND_BENCH_SECONDS:-20}
configs=${ND_BENCH_CONFIGS:-frame 3 4 auto 3:pinned 4:pinned 3@1920x1080 3@1920x1080/4 3@2560x1440/4}
script=$(realpath "$0")

# Our own processor time per frame without a rasteriser: the medians of three runs.
measure_frame_without_rasteriser() {
    local program
    program="$(dirname "$player")/bench_title_scene"
    [ -x "$program" ] || { echo "No frame benchmark at $program: build it first." >&2; exit 1; }
    echo "== our own processor time per title frame, no rasteriser (recording device, 640x360, 900 frames at 30 fps; medians of 3 runs)"
    echo "  load average before (1, 5, 15 min): $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
    "$program" --benchmark_filter='^TitleFrame/' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
goal = float(sys.argv[1])
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    quality = run["run_name"].split("/")[1]
    ms = run["cpu_time"]
    verdict = "goal at most %.1f ms: %s" % (goal, "met" if ms <= goal else "MISSED") if quality == "4" else "no goal"
    print("  quality %s: %.2f processor ms per frame (%s)" % (quality, ms, verdict))
    passes = [(k[:-3], v) for k, v in run.items() if k.endswith("_ms")]
    print("    by pass: " + ", ".join("%s %.2f" % p for p in passes))
    print("    per frame: %.0f draws, %.0f state changes, %.0f kB uploaded" %
          (run["draws"], run["state_changes"], run["upload_kB"]))
' "$GOAL_FRAME_MS"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null ND_LOG_LOAD_STEPS=1
# A sanitized build's leak report at exit is not what is measured here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

for config in $configs; do
    if [ "$config" = frame ]; then
        measure_frame_without_rasteriser
        continue
    fi
    threads=2 size=1280x720
    case $config in */*) threads=${config##*/} config=${config%/*} ;; esac
    case $config in *@*) size=${config##*@} config=${config%@*} ;; esac
    quality=${config%%:*}
    pin=() pinned=""
    title="graphics quality $quality"
    [ "$quality" = auto ] && title="the graphics quality the player picks here (none stored)"
    if [ "${config#*:}" = pinned ]; then
        pin=(taskset -c 0,1) pinned=1
        title="$title, player and X server pinned to cores 0 and 1"
    fi
    echo "== $title (LP_NUM_THREADS=$threads, $size)"
    # Other programs on the machine slow every figure but the memory: their load, for the reader.
    echo "  load average before (1, 5, 15 min): $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
    folder="$work/$quality${pin[*]:+-pinned}-$size-$threads"
    mkdir -p "$folder/config/Nivor Dorvin 3D Screensaver" "$folder/state" "$folder/runtime"
    chmod 700 "$folder/runtime"
    store="$folder/config/Nivor Dorvin 3D Screensaver/registry.txt"
    {
        echo '; Nivor Dorvin registry store 1'
        echo '[HKEY_LOCAL_MACHINE\Software\Brightvane\Nivor Dorvin 3D Screensaver]'
        [ "$quality" = auto ] || echo "\"GraphicsQuality\"=sz:\"2: $quality\""
        echo '; end'
    } >"$store"
    status=0
    LP_NUM_THREADS=$threads ND_BENCH_PINNED=$pinned ND_BENCH_SIZE=$size ND_BENCH_QUALITY=$quality XDG_CONFIG_HOME="$folder/config" XDG_STATE_HOME="$folder/state" XDG_RUNTIME_DIR="$folder/runtime" \
        timeout -k 10 900 "${pin[@]}" xvfb-run -a -s "-screen 0 ${size}x24" \
        "$script" --inner "$player" "$folder" "$seconds" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "The measurement of $title failed (status $status)." >&2
        exit 1
    fi
done

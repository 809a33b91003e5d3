#!/usr/bin/env bash
# Measures the player at graphics quality 3 and 1280x720 on a private X server (llvmpipe): in
# testing mode the time from start to the first visible frame (the loading screen) and to the
# first picture, with the start split by the log's load steps, and the frames per second of the
# frame loop; then, full screen with the frame limiter (30 fps: the X server reports no refresh
# rate), the frames per second held and the processor time it took, during the title's opening
# (the loading screen's picture fading out, 3 s) and for ten seconds after it. Prints the numbers;
# not a test (they depend on the machine).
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
# At graphics quality 3, with a log line after each load step that writes none of its own.
export ND_LOG_LOAD_STEPS=1
mkdir -p "$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver"
printf '; Nivor Dorvin registry store 1\n[HKEY_LOCAL_MACHINE\\Software\\Brightvane\\Nivor Dorvin 3D Screensaver]\n"GraphicsQuality"=sz:"2: 3"\n; end\n' \
    >"$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver/registry.txt"
# A sanitized build's leak report at exit is not what is measured here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
    set -euo pipefail
    player=$1 seconds=$2 work=$3
    cd "$work"
    log="$XDG_STATE_HOME/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log"
    # Seconds the player takes with the given testing-mode switch, start to exit; the start
    # as the log writes its times (seconds of the local day) in $work/started.
    run() {
        local start end
        date +%H:%M:%S.%N >"$work/started"
        start=$(date +%s.%N)
        "$player" "$1" >/dev/null 2>&1 || { echo "The player failed with $1" >&2; exit 1; }
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" "BEGIN { print e - s }"
    }
    run /TESTINGMODE=1,0,0 >/dev/null  # warm the caches once
    first=$(run /TESTINGMODE=1,0,0)
    # The start by the log: each load step with its time from the start and its own share.
    awk -v started="$(cat "$work/started")" "
        function seconds(text, parts) {
            split(text, parts, \":\")
            return parts[1] * 3600 + parts[2] * 60 + parts[3] + (parts[4] ? parts[4] / 1000 : 0)
        }
        BEGIN { previous = start = seconds(started); print \"Start by the log (from start, step):\" }
        NR == 1 || /Screensaver timeout|Monitor 0 found|Using device|Loading screen shown|Loading scene|Init skybox|Init cameras|Load step done|Loading sound|Loading index|Testing mode: saved/ {
            at = seconds(substr(\$0, 1, 13))
            step = NR == 1 ? \"log opened\" : substr(\$0, 17)
            printf \"  %6.0f ms %+6.0f ms  %s\\n\", (at - start) * 1000, (at - previous) * 1000, step
            if (step ~ /Loading screen shown/) shown = at - start
            if (step ~ /Testing mode: saved/ && !picture) picture = at - start
            previous = at
        }
        END {
            printf \"Start to first visible frame (the loading screen): %.0f ms\\n\", shown * 1000
            printf \"Start to first picture: %.0f ms\\n\", picture * 1000
        }" "$log"
    long=$(run /TESTINGMODE=1,$seconds,0)
    frames=$((seconds * 25))
    awk -v first="$first" -v long="$long" -v frames="$frames" "BEGIN {
        printf \"Start to first presented frame (with its picture and the ordered release): %.0f ms\\n\", first * 1000
        printf \"Frame loop at 1280x720: %d frames in %.2f s: %.1f frames per second\\n\", frames, long - first, frames / (long - first)
    }"

    # Full screen with the limiter, ended by a key after the opening and ten seconds of frames.
    "$player" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        grep -q "Total video memory used" "$log" 2>/dev/null && break
        sleep 0.1
    done
    ticks() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }
    cpu_start=$(ticks)
    sleep 3
    cpu_opened=$(ticks)
    sleep 10
    cpu_end=$(ticks)
    xdotool key space
    wait "$pid" || true
    hz=$(getconf CLK_TCK)
    fps=$(sed -n "s/.*Average FPS: \([0-9.]*\).*/\1/p" "$log" | tail -1)
    awk -v fps="${fps:-0}" -v opening="$((cpu_opened - cpu_start))" -v after="$((cpu_end - cpu_opened))" -v hz="$hz" "BEGIN {
        printf \"Frame limiter at 30 fps in a window: %.1f frames per second (%+.1f%%); processor time: %.2f cores during the opening fade (3 s), %.2f cores after it (10 s)\\n\", fps, (fps / 30 - 1) * 100, opening / hz / 3, after / hz / 10
    }"
' bench "$player" "$seconds" "$work"

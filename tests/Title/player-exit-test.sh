#!/bin/bash
# The player under Xvfb: full screen ends with exit code 0 on a key, and on a mouse movement when
# "DisableOnMouseActivate" is 0, never on the motion the system reports when its window appears;
# with the tuning panel on, its keys do not end a run and Esc does; SIGTERM ends a hosted run in
# order. Usage: player-exit-test.sh <player>; run by xvfb-run.
set -u
player=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work
export ALSOFT_DRIVERS=null ASAN_OPTIONS=detect_leaks=0
log="$XDG_STATE_HOME/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log"
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Starts the player with the arguments; its pid in $pid once its first frames are drawn.
start() {
    rm -f "$log"
    "$player" "$@" >"$work/out.txt" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        grep -q "Total video memory used" "$log" 2>/dev/null && break
        sleep 0.1
    done
    sleep 1
}

# Waits up to five seconds for the player to end; $result is its exit code, or "running".
finish() {
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        result=running
    else
        wait "$pid"
        result=$?
    fi
}

store_setting() {
    mkdir -p "$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver"
    printf '; Nivor Dorvin registry store 1\n[HKEY_LOCAL_MACHINE\\Software\\Brightvane\\Nivor Dorvin 3D Screensaver]\n"%s"=sz:"%s"\n; end\n' \
        "$1" "$2" >"$XDG_CONFIG_HOME/Nivor Dorvin 3D Screensaver/registry.txt"
}

start
xdotool key space
finish; [ "$result" = 0 ] || fail "a key does not end the run with exit code 0"

start
finish; [ "$result" = running ] || fail "the run ended without input"

store_setting DisableOnMouseActivate "2: 0"
start
xdotool mousemove 10 10
sleep 0.3
xdotool mousemove 200 150
finish; [ "$result" = 0 ] || fail "a mouse movement does not end the run"

store_setting DisableOnMouseActivate "2: 1"
start
xdotool mousemove 20 20 && sleep 0.3 && xdotool mousemove 300 250
finish; [ "$result" = running ] || fail "a mouse movement ended the run although switched off"

export ND_TUNING_PANEL=1
start
xdotool key a
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "a tuning panel key ended the run"
xdotool key Escape
finish; [ "$result" = 0 ] || fail "Esc does not end a run with the tuning panel on"
unset ND_TUNING_PANEL

start -root
xdotool key space
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "a key ended a hosted run"
kill -TERM "$pid"
finish; [ "$result" = 0 ] || fail "SIGTERM does not end a hosted run with exit code 0"
grep -q "Deleting resources completed" "$log" || fail "no ordered release after SIGTERM"

exit $((failures > 0))

#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan and runs every test; then runs the threaded tests under ThreadSanitizer
# (build/tsan) and each fuzz target for a few seconds (build/fuzz; ND_FUZZ_SECONDS, default 5).
# These are the trees CI checks: warnings are errors in each. The player's own tree, build/, is
# ./run.sh's and is left alone.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=${ND_JOBS:-$(nproc)}
# Let ccache reuse objects across clones of the project in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fuzz_seconds=${ND_FUZZ_SECONDS:-5}

# Whether the output of the test named $2, in the last ctest run of tree $1, shows the leak
# checker's tracer crash.
tracer_crashed() {
    awk -v name="$2" '
        /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
        /^<end of output>$/ { inside = 0 }
        inside && /Tracer caught signal 11/ { found = 1 }
        END { exit !found }' "$1/Testing/Temporary/LastTest.log"
}

# Whether every failed test of the last ctest run of tree $1 shows the leak checker's tracer crash;
# names the first that does not.
only_tracer_crashes() {
    local name
    [ -s "$1/Testing/Temporary/LastTestsFailed.log" ] || return 1
    while IFS= read -r name; do
        name=${name#*:}
        if ! tracer_crashed "$1" "$name"; then
            echo "== $name failed"
            return 1
        fi
    done <"$1/Testing/Temporary/LastTestsFailed.log"
}

# Runs every test of tree $1. GCC 12's leak checker crashes in its own tracer while some test
# processes exit with Mesa's threads alive, after the test itself has passed ("Tracer caught signal
# 11"); for a given build the same test may crash every time. When every failed test shows that
# crash, they are run again; those that crash again run once more without the leak checker, so
# that they must still pass while their leaks, which the checker could not see, go unchecked. Any
# other failure fails at once.
run_tests() {
    local tree=$1
    rm -f "$tree/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$tree" --output-on-failure -j "$jobs" && return 0
    only_tracer_crashes "$tree" || return 1
    echo "== Running again the tests whose leak checker crashed at exit:"
    sed 's/^[0-9]*:/  /' "$tree/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$tree" --output-on-failure -j "$jobs" --rerun-failed && return 0
    only_tracer_crashes "$tree" || return 1
    echo "== Their leak checker crashed again: once more without it, their leaks unchecked:"
    sed 's/^[0-9]*:/  /' "$tree/Testing/Temporary/LastTestsFailed.log"
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        ctest --test-dir "$tree" --output-on-failure -j "$jobs" --rerun-failed
}

# CI's disk may be small: there a finished tree goes as soon as its checks have passed, since no
# later step reads it. Elsewhere the trees stay for the next run to build on.
drop_tree_in_ci() {
    if [ "${CI:-}" = true ]; then rm -rf "$1"; fi
}

tools/install-deps.sh

echo "== Build (ASan + UBSan) in build/asan"
tools/configure.sh build/asan -DND_SANITIZE=ON -DND_WERROR=ON
cmake --build build/asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== Tests in build/asan"
run_tests build/asan
drop_tree_in_ci build/asan

echo "== Threaded tests (TSan) in build/tsan"
tools/configure.sh build/tsan -DND_TSAN=ON -DND_WERROR=ON
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs"
drop_tree_in_ci build/tsan

echo "== Fuzz targets in build/fuzz"
tools/configure.sh build/fuzz -DBUILD_FUZZERS=ON -DND_WERROR=ON -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs"
# Each fuzzer runs on one core: as many run at once as there are jobs.
rm -f build/fuzz/*.failed
for fuzzer in build/fuzz/bin/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="$root/tests/fuzz-seeds/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "-- $name for ${fuzz_seconds}s"
    # The target's own flags (its input cap) from its options file.
    { "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 $(cat "$fuzzer.options") \
        "$corpus" $seeds >"build/fuzz/$name.log" 2>&1 || touch "build/fuzz/$name.failed"; } &
done
wait
for failed in build/fuzz/*.failed; do
    [ -e "$failed" ] || continue
    name=$(basename "$failed" .failed)
    echo "-- $name failed:"
    tail -n 60 "build/fuzz/$name.log"
    exit 1
done
drop_tree_in_ci build/fuzz

#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; then runs the threaded tests under ThreadSanitizer and each fuzz target for
# a few seconds (ND_FUZZ_SECONDS, default 5).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=${ND_JOBS:-$(nproc)}
# Let ccache reuse objects across clones of the project in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fuzz_seconds=${ND_FUZZ_SECONDS:-5}

tools/install-deps.sh

echo "== Build (ASan + UBSan) in build/"
tools/configure.sh build -DND_SANITIZE=ON -DND_TSAN=OFF
cmake --build build -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== Threaded tests (TSan) in build/tsan"
tools/configure.sh build/tsan -DND_TSAN=ON -DND_WERROR=ON
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs"

echo "== Fuzz targets in build/fuzz"
tools/configure.sh build/fuzz -DBUILD_FUZZERS=ON -DCMAKE_C_COMPILER=clang \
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
    { "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" $seeds \
        >"build/fuzz/$name.log" 2>&1 || touch "build/fuzz/$name.failed"; } &
done
wait
for failed in build/fuzz/*.failed; do
    [ -e "$failed" ] || continue
    name=$(basename "$failed" .failed)
    echo "-- $name failed:"
    tail -n 60 "build/fuzz/$name.log"
    exit 1
done

echo "== Tests in build/"
# A test that fails is run once more, and only a second failure counts: the leak checker of
# GCC 12's AddressSanitizer now and then crashes in its own tracer while the process exits with
# Mesa's threads alive ("Tracer caught signal 11"), after the test itself has passed. The first
# failure's output stays in the log above the retry.
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2

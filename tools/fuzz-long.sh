#!/usr/bin/env bash
# fuzz-long.sh [-t seconds] [-j jobs] [target...]: builds the fuzz tree (build/fuzz) and runs each
# fuzz target, or the ones named (with or without "fuzz_"), for the given time (default 600 s), as
# many at once as jobs (default half the cores). Each starts from its corpus (build/fuzz/corpus/,
# which test.sh's short runs share), its seeds in tests/fuzz-seeds/ and the deep, long and wide
# inputs make_fuzz_seeds writes for it; inputs may grow to a megabyte, or to the largest seed,
# unless the target's options file (bin/fuzz_<target>.options) caps them lower.
# A crash does not end a target's run: every crash, leak, timeout (25 s an input) or exhausted
# memory it finds is kept in build/fuzz/long/<target>/ and printed with its input's path, as are
# inputs slower than 10 s; each target's executions are printed when it ends. Exits 1 when any
# target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=600
jobs=$(($(nproc) / 2))
while getopts "t:j:" option; do
    case $option in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,8s/^# \{0,1\}//p' "$0" >&2 && exit 2 ;;
    esac
done
shift $((OPTIND - 1))
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

tools/configure.sh build/fuzz -DBUILD_FUZZERS=ON -DND_WERROR=ON -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs"

targets=()
if [ $# -eq 0 ]; then
    for fuzzer in build/fuzz/bin/fuzz_*; do
        [ -x "$fuzzer" ] && targets+=("$(basename "$fuzzer")")
    done
else
    for name in "$@"; do
        targets+=("fuzz_${name#fuzz_}")
        [ -x "build/fuzz/bin/fuzz_${name#fuzz_}" ] || { echo "no fuzz target $name" >&2 && exit 2; }
    done
fi

# Runs target $1 in libFuzzer's fork mode, which goes on past what it finds; its log is
# build/fuzz/long/<target>.log.
run_target() {
    local name=$1 out="build/fuzz/long/$1" generated="build/fuzz/long-seeds/$1"
    local seeds="$root/tests/fuzz-seeds/${name#fuzz_}" max_len=1048576 largest
    rm -rf "$out" "$generated"
    mkdir -p "$out" "$generated" "build/fuzz/corpus/$name"
    build/fuzz/bin/make_fuzz_seeds "${name#fuzz_}" "$generated"
    [ -d "$seeds" ] || seeds=""
    largest=$(find "$generated" $seeds -type f -printf '%s\n' | sort -n | tail -n 1)
    [ "$largest" -gt "$max_len" ] && max_len=$largest
    # The target's own flags come last and win: a cap there cuts the larger seeds.
    "build/fuzz/bin/$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=25 \
        $(cat "build/fuzz/bin/$name.options") \
        -artifact_prefix="$out/" "build/fuzz/corpus/$name" $seeds "$generated" \
        >"$out.log" 2>&1 || true
}

# What target $1 ran and found, from its log and its kept inputs; false when it found any.
report_target() {
    local name=$1 out="build/fuzz/long/$1" executions found=0 input
    executions=$(grep -o '^#[0-9]*' "$out.log" | tail -n 1 | tr -d '#')
    echo "-- $name: ${executions:-no} executions in ${seconds}s"
    for input in "$out"/*; do
        [ -e "$input" ] || continue
        echo "   $(basename "$input" | sed -E 's/-[0-9a-f]{40}$//'): $input"
        # Slow inputs (over 10 s) are shown, not counted as found. The others are run again for
        # the fault's first line (the seeds' faults never reach the log).
        [[ $(basename "$input") == slow-unit-* ]] && continue
        found=1
        timeout 120 "build/fuzz/bin/$name" -timeout=25 "$input" 2>&1 |
            grep -m 1 -o 'ERROR: .*' | sed -E 's/ \(pc 0x.*//; s/^/     /' || true
    done
    return $found
}

mkdir -p build/fuzz/long
echo "== ${#targets[@]} fuzz targets for ${seconds}s each, $jobs at once"
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "-- $name started"
    run_target "$name" &
done
wait
status=0
for name in "${targets[@]}"; do
    report_target "$name" || status=1
done
exit $status

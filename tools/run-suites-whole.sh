#!/usr/bin/env bash
# run-suites-whole.sh <tree> [seed]: runs every test binary of a built tree whole, all its tests
# in one process and in shuffled order (GoogleTest's seed, 1 by default), each in the folder
# ctest runs it in. ctest gives every test a process of its own, so a test that needs what an
# earlier one left behind, or leaves behind what breaks a later one, shows only here.
# ND_JOBS binaries run at once (default: the processor count). Exits 1 when a binary fails; its
# output is in <tree>/whole-suites/<binary>.log.
set -euo pipefail
tree=$1
seed=${2:-1}
jobs=${ND_JOBS:-$(nproc)}
logs="$tree/whole-suites"
rm -rf "$logs"
mkdir -p "$logs"

# One line per GoogleTest binary (the scripted tests are left out): its path and the folder
# ctest runs it in.
ctest --test-dir "$tree" --show-only=json-v1 | python3 -c '
import json, os, sys
seen = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command")
    if not command or not os.path.basename(command[0]).startswith("test_"):
        continue
    folder = next((p["value"] for p in test.get("properties", [])
                   if p["name"] == "WORKING_DIRECTORY"), ".")
    seen.setdefault(test["command"][0], folder)
for binary, folder in sorted(seen.items()):
    print(binary + "\t" + folder)
' >"$logs/binaries.txt"

# Leaks are the ordinary run's to find; GCC 12's leak checker also crashes now and then at exit
# while Mesa's threads live, which would hide what this run looks for.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export seed logs
status=0
xargs -P "$jobs" -L 1 -d '\n' bash -c '
    IFS=$'"'"'\t'"'"' read -r binary folder <<<"$0"
    name=$(basename "$binary")
    if (cd "$folder" && "$binary" --gtest_shuffle --gtest_random_seed="$seed") \
        >"$logs/$name.log" 2>&1; then
        echo "-- $name passed"
    else
        echo "== $name FAILED run whole (seed $seed): $logs/$name.log"
        exit 1
    fi' <"$logs/binaries.txt" || status=1
exit $status

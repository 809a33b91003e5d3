#!/usr/bin/env bash
# configure.sh <build dir> [cmake options...]: configures a build tree with Ninja unless it is
# configured already (its cached options then stay as they are, apart from those given here).
set -euo pipefail
build_dir=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$build_dir/CMakeCache.txt" ]; then
    if [ $# -gt 0 ]; then
        cmake -S "$root" -B "$build_dir" "$@" >/dev/null
    fi
else
    cmake -S "$root" -B "$build_dir" -G Ninja "$@"
fi

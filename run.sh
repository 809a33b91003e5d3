#!/usr/bin/env bash
# Installs what is missing, builds, and runs the player.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${ND_JOBS:-$(nproc)}
# Let ccache reuse objects across clones of the project in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

tools/install-deps.sh
tools/configure.sh build
cmake --build build -j "$jobs"

player=build/bin/nivor-dorvin-3d-screensaver
if [ ! -x "$player" ]; then
    echo "Built the engine library, tests and tools into build/. The player program does not exist yet."
    exit 0
fi
exec "$player" "$@"

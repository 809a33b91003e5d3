#!/usr/bin/env bash
# Source rules a compiler does not check: formatting, and engine code that must go through the
# platform layer. Exits non-zero with the offending lines.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

mapfile -t sources < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' \
    'tests/*.cpp' 'tests/*.h' 'content/*.cpp' 'content/*.h' 'settings/*.cpp' 'settings/*.h')

if command -v clang-format >/dev/null; then
    # One clang-format run per batch of files; it names every file that differs.
    unformatted=$(printf '%s\0' "${sources[@]}" |
        xargs -0 -r -n 200 -P "$(nproc)" clang-format --dry-run 2>&1 |
        sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' |
        sort -u)
    if [ -n "$unformatted" ]; then
        echo "Not formatted (run clang-format -i):"
        printf '  %s\n' $unformatted
        status=1
    fi
fi

# The engine's formulas assume the platform layer's generator, never the C library's.
if grep -nE '(^|[^:_[:alnum:]])(std::)?s?rand[[:space:]]*\(' \
        $(printf '%s\n' "${sources[@]}" | grep '^src/' | grep -v '^src/Platform/System/Random') \
        2>/dev/null | grep -vE 'Platform::s?rand|^[^:]+:[0-9]+:[[:space:]]*//'; then
    echo "The lines above call the C library's rand/srand: use Platform::rand and Platform::srand."
    status=1
fi

exit $status

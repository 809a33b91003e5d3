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

# Includes point one way: engine modules -> platform layer -> Linux libraries.
# - Above src/Platform nothing includes a header of the libraries the platform layer wraps.
# - Inside src/Platform nothing includes an engine header (any folder of src/ or include/ but
#   Platform, so a new module is covered as soon as it exists).
# - Between engine modules, a module includes its own headers, the platform layer's and those of
#   the modules its row names (a module or one header). A module without a row is reported, so a
#   new one is placed in the table (and in the README's module list, which mirrors it).
#   An include written relative to its file ("../Effects/Material.h") counts by the path it
#   names, and a generated header (Scene.pb.h) as one of the module that generates it.
module_table='
Utils
Graphics        Utils
Objects         Utils Graphics
Audio           Utils Objects
Engine          Utils Graphics Objects
Effects         Engine Utils Graphics Objects Audio
Scene           Utils Graphics Objects Effects
Units           Engine Utils Graphics Objects Audio Scene Effects
D3DApplication  Engine Utils Graphics Objects Audio Scene Effects
Particles       Engine Utils Graphics Objects Scene
Snowfall        Engine Utils Graphics Objects Scene Particles
Clouds          Engine Utils Graphics Objects Scene Effects Units Particles
Title           Engine Utils Graphics Objects Audio Scene Effects Units D3DApplication Particles Snowfall Clouds
'
engine_folders=$(find src include -mindepth 1 -maxdepth 1 -type d -printf '%f\n' 2>/dev/null |
    grep -vx Platform | sort -u | tr '\n' ' ')
# Headers generated at build time belong to the module of their source (src/<Module>/X.proto
# makes X.pb.h), which its includers name without a folder.
generated=$(git ls-files -co --exclude-standard -- 'src/*.proto' |
    sed -nE 's|^src/([^/]+)/(.*/)?([^/]+)\.proto$|\3.pb.h \1|p' | tr '\n' ' ')
mapfile -t layered < <(printf '%s\n' "${sources[@]}" | grep -E '^(src|include)/'
    git ls-files -co --exclude-standard -- 'include/*.h' 'include/*.hpp')
if ! printf '%s\0' "${layered[@]}" | xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include' |
    awk -v table="$module_table" -v folders="$engine_folders" -v generated="$generated" '
    BEGIN {
        n = split(table, rows, "\n")
        for (i = 1; i <= n; ++i) {
            if (split(rows[i], cell, " ") == 0)
                continue
            known[cell[1]] = 1
            for (j = 2; j in cell; ++j)
                allowed[cell[1], cell[j]] = 1
            delete cell
        }
        split(folders, list, " ")
        for (i in list)
            engine[list[i]] = 1
        n = split(generated, pair, " ")
        for (i = 1; i < n; i += 2)
            generatedModule[pair[i]] = pair[i + 1]
        wrapped = "^(SDL|SDL2/|epoxy/|AL/|X11/|EGL/|GL/|GLES[0-9]*/|KHR/|wayland-|Qt|Q[A-Z])"
        failed = 0
    }
    # A header named relative to the including file ("../Effects/Material.h") by its path from
    # src/ or include/.
    function fromRoot(header,    path, count, i, out, n) {
        path = file
        sub(/[^\/]*$/, "", path)
        count = split(path header, piece, "/")
        n = 0
        for (i = 1; i <= count; ++i) {
            if (piece[i] == "" || piece[i] == ".")
                continue
            if (piece[i] == "..")
                n = n > 0 ? n - 1 : 0
            else
                out[++n] = piece[i]
        }
        if (n < 2 || (out[1] != "src" && out[1] != "include"))
            return header
        path = out[2]
        for (i = 3; i <= n; ++i)
            path = path "/" out[i]
        return path
    }
    function report(rule) {
        printf "%s:%s: %s\n    %s\n", file, line, rule, text
        failed = 1
    }
    {
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        text = substr(rest, length(line) + 2)
        header = text
        sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", header)
        quoted = substr(header, 1, 1) == "\""
        sub(/^[<"]/, "", header)
        sub(/[>"].*$/, "", header)
        if (quoted && header ~ /^\.\.?\//)
            header = fromRoot(header)
        else if (quoted && header in generatedModule)
            header = generatedModule[header] "/" header
        split(file, part, "/")
        inPlatform = part[1] == "src" && part[2] == "Platform"
        module = part[2]
        top = header; sub(/\/.*/, "", top)
        if (!inPlatform && header ~ wrapped)
            report("only src/Platform includes SDL, epoxy, OpenAL, X11, EGL, GL, Wayland or Qt headers")
        if (!quoted || index(header, "/") == 0 || !(top in engine))
            next
        if (inPlatform)
            report("src/Platform includes no engine header")
        else if (top != module && !(module in known))
            report("module " module " has no row in the module table of tools/check-sources.sh")
        else if (top != module && !((module, top) in allowed) && !((module, header) in allowed))
            report(module " may not include " top " (module table in tools/check-sources.sh)")
    }
    END { exit failed }'; then
    status=1
fi

# One program, one class of a name: a class or struct defined at the top of two headers breaks
# the one-definition rule (the linker keeps one of them), whichever modules the headers are in.
if ! printf '%s\n' "${sources[@]}" | grep -E '^(src|include)/.*\.h$' | xargs -r grep -HnE \
        '^(class|struct) [A-Za-z_][A-Za-z0-9_]*( final)?[[:space:]]*(:[^:]|\{|$)' |
    awk -F: '
    {
        split($3, word, " ")
        name = word[2]
        if ((name, $1) in seen)
            next
        seen[name, $1] = 1
        count[name]++
        where[name] = where[name] " " $1
    }
    END {
        failed = 0
        for (name in count)
            if (count[name] > 1) {
                printf "class %s is defined in more than one header:%s\n", name, where[name]
                failed = 1
            }
        exit failed
    }'; then
    status=1
fi

exit $status

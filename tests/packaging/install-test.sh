#!/bin/bash
# `cmake --install --strip` of a built tree installs exactly the files of installed-files.txt:
# into a prefix with a blank in its name, over itself a second time, and staged under DESTDIR;
# the programs stripped, the desktop entries, AppStream metadata, XScreenSaver's description and
# the manual pages valid to their own checkers. An install into a prefix whose share/ cannot be
# written fails with CMake's error, and the next install there succeeds.
# Usage: install-test.sh <build tree> <installed-files.txt>
set -u
tree=$1
expected=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

install_into() {
    cmake --install "$tree" --strip "$@" >"$work/install.out" 2>&1
}

# Every file under the folder $1 (no folders), relative to it, sorted.
files_under() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

expect_files() {
    local root=$1 what=$2
    if ! diff -u "$expected" <(files_under "$root") >"$work/diff.txt"; then
        fail "$what installed other files than the list:"
        cat "$work/diff.txt"
    fi
}

prefix="$work/a prefix"
install_into --prefix "$prefix" || { fail "install into '$prefix'"; cat "$work/install.out"; }
expect_files "$prefix" "an install into a prefix with a blank"

for program in "$prefix"/bin/*; do
    if readelf --sections --wide "$program" | grep -Eq '\.symtab|\.debug_'; then
        fail "$program is not stripped"
    fi
done

# Each checker's verdict on its files; desktop-file-validate's hints (as on Debian's own
# screensaver entries, whose one category is no main category) are no fault.
for entry in "$prefix"/share/applications/*.desktop "$prefix"/share/applications/screensavers/*.desktop; do
    if ! desktop-file-validate "$entry" >"$work/check.out" 2>&1 ||
        grep -v ': hint: ' "$work/check.out" | grep -q .; then
        fail "desktop-file-validate $entry:"
        cat "$work/check.out"
    fi
done
for metainfo in "$prefix"/share/metainfo/*.xml; do
    appstreamcli validate --no-net "$metainfo" >"$work/check.out" 2>&1 ||
        { fail "appstreamcli validate $metainfo:"; cat "$work/check.out"; }
done
for description in "$prefix"/share/xscreensaver/config/*.xml; do
    xmllint --noout "$description" >"$work/check.out" 2>&1 && ! grep -q . "$work/check.out" ||
        { fail "xmllint $description:"; cat "$work/check.out"; }
done
# How lintian renders a manual page to find its faults: any output on standard error is one.
for page in "$prefix"/share/man/man6/*; do
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
        2>"$work/check.out" >/dev/null
    if [ $? -ne 0 ] || grep -q . "$work/check.out"; then
        fail "man -l $page:"
        cat "$work/check.out"
    fi
done

install_into --prefix "$prefix" || { fail "install over itself"; cat "$work/install.out"; }
expect_files "$prefix" "an install over itself"

stage="$work/stage dir"
DESTDIR=$stage install_into --prefix /usr || { fail "install under DESTDIR"; cat "$work/install.out"; }
expect_files "$stage/usr" "a DESTDIR install"
[ "$(ls -A "$stage")" = usr ] || fail "a DESTDIR install wrote beside its prefix: $(ls -A "$stage")"

# A share/ that cannot be written. Root installs without the capabilities that let it write past
# permissions, so it still reads the build tree wherever that lies.
readonly_prefix="$work/read-only prefix"
mkdir -p "$readonly_prefix/share"
chmod 555 "$readonly_prefix/share"
as_installer=()
if [ "$(id -u)" -eq 0 ]; then
    as_installer=(setpriv --bounding-set=-dac_override,-dac_read_search)
fi
if "${as_installer[@]}" cmake --install "$tree" --strip --prefix "$readonly_prefix" \
    >"$work/install.out" 2>&1; then
    fail "an install into a read-only share/ succeeded"
elif ! grep -q "CMake Error" "$work/install.out" ||
    ! grep -q "cannot create directory" "$work/install.out"; then
    fail "an install into a read-only share/ failed without CMake's error:"
    cat "$work/install.out"
fi
chmod 755 "$readonly_prefix/share"
install_into --prefix "$readonly_prefix" ||
    { fail "install once share/ can be written"; cat "$work/install.out"; }
expect_files "$readonly_prefix" "an install once share/ can be written"

[ $failures -eq 0 ] && echo "All install checks passed"
exit $((failures > 0))

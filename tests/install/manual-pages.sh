#!/usr/bin/env bash
# Formats each manual page with groff and with man, all warnings on: a page
# with a misspelt macro, a broken font escape or a missing section fails.
# Every page named in a page's SEE ALSO as name(1) or name(5) that belongs
# to this project (gattcompile, hwcompile, gattdump, hwdump, ble-*) must be
# one of the pages given, and every page of section 5 must be named in the
# SEE ALSO of a page of section 1. With --bindir, each page of section 1
# also documents every option that its program's --help lists (the page
# gattdump.1 belongs to DIR/gattdump).
#
#   manual-pages.sh [--bindir DIR] PAGE...
set -euo pipefail
bindir=
if [ "${1:-}" = --bindir ]; then
    bindir=$2
    shift 2
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The pages given, as name(section).
declare -A given
for page in "$@"; do
    name=$(basename "$page")
    given["${name%.*}(${name##*.})"]=1
done

# The references name(section) in the SEE ALSO section of a page.
see_also() {
    sed -n '/^\.SH "\?SEE ALSO"\?$/,/^\.SH/p' "$1" |
        sed -n 's/^\.BR \([A-Za-z0-9_.\\-]*\) (\([0-9]\)).*/\1(\2)/p' | sed 's/\\-/-/g'
}

referenced_from_section_1=""
for page in "$@"; do
    section=${page##*.}
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
    warnings=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page (man): $warnings"

    if [ "$section" = 1 ]; then
        sections=(NAME SYNOPSIS DESCRIPTION DIAGNOSTICS "EXIT STATUS" EXAMPLES "SEE ALSO")
    else
        sections=(NAME SYNOPSIS DESCRIPTION DIAGNOSTICS EXAMPLES "SEE ALSO")
    fi
    for heading in "${sections[@]}"; do
        grep -qx "\.SH \"\?$heading\"\?" "$page" || fail "$page has no section $heading"
    done

    references=$(see_also "$page")
    [ -n "$references" ] || fail "$page names no page in SEE ALSO"
    for reference in $references; do
        case $reference in
            gattcompile\(*|hwcompile\(*|gattdump\(*|hwdump\(*|ble-*)
                [ -n "${given[$reference]:-}" ] || fail "$page names $reference, which is not among the pages" ;;
        esac
    done
    [ "$section" = 1 ] && referenced_from_section_1+=" $references"

    if [ -n "$bindir" ] && [ "$section" = 1 ]; then
        program=$(basename "$page" .1)
        options=$("$bindir/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
        [ -n "$options" ] || fail "$program --help names no option"
        for option in $options; do
            # Written \-\-config\-length in the page's source.
            grep -qF -- "${option//-/\\-}" "$page" || fail "$page does not document $option"
        done
    fi
done
for page in "$@"; do
    name=$(basename "$page")
    if [ "${name##*.}" = 5 ] && ! grep -qwF "${name%.*}(5)" <<<"$referenced_from_section_1"; then
        fail "no page of section 1 names ${name%.*}(5) in SEE ALSO"
    fi
done
[ "$failures" -eq 0 ] && echo "manual pages: every check passed"
exit $((failures > 0))

#!/usr/bin/env bash
# Formats each manual page with groff, all warnings on: a page with a
# misspelt macro, a broken font escape or a missing section fails. With
# --bindir, each page also documents every option that its program's
# --help lists (the page gattdump.1 belongs to DIR/gattdump).
#
#   manual-pages.sh [--bindir DIR] PAGE...
set -euo pipefail
bindir=
if [ "${1:-}" = --bindir ]; then
    bindir=$2
    shift 2
fi
failures=0
for page in "$@"; do
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "FAIL: $page: $warnings"
        failures=$((failures + 1))
    fi
    for section in NAME SYNOPSIS DESCRIPTION DIAGNOSTICS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        if ! grep -qx "\.SH \"\?$section\"\?" "$page"; then
            echo "FAIL: $page has no section $section"
            failures=$((failures + 1))
        fi
    done
    if [ -n "$bindir" ]; then
        program=$(basename "$page" .1)
        options=$("$bindir/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
        [ -n "$options" ] || { echo "FAIL: $program --help names no option"; failures=$((failures + 1)); }
        for option in $options; do
            # Written \-\-config\-length in the page's source.
            if ! grep -qF -- "${option//-/\\-}" "$page"; then
                echo "FAIL: $page does not document $option"
                failures=$((failures + 1))
            fi
        done
    fi
done
[ "$failures" -eq 0 ] && echo "manual pages: every check passed"
exit $((failures > 0))

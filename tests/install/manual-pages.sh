#!/usr/bin/env bash
# Formats each manual page with groff, all warnings on: a page with a
# misspelt macro, a broken font escape or a missing section fails.
#
#   manual-pages.sh PAGE...
set -euo pipefail
failures=0
for page in "$@"; do
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "FAIL: $page: $warnings"
        failures=$((failures + 1))
    fi
    for section in NAME SYNOPSIS DESCRIPTION DIAGNOSTICS "EXIT STATUS"; do
        if ! grep -qx "\.SH \"\?$section\"\?" "$page"; then
            echo "FAIL: $page has no section $section"
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] && echo "manual pages: every check passed"
exit $((failures > 0))

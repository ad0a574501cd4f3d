#!/usr/bin/env bash
# The manual pages render without a warning, and each page documents every
# long option its program's --help lists.
#
# Arguments: PAGE=PROGRAM... (a page of res/man and the built program it
# describes). Environment: KERVIA_SOURCE_DIR.
source "$(dirname "$0")/common.sh"
[ $# -gt 0 ] || fail "no page to check"

for pair in "$@"; do
    page="$KERVIA_SOURCE_DIR/res/man/${pair%%=*}"
    program=${pair#*=}
    [ -f "$page" ] || fail "no manual page $page"
    # Some programs answer --help with their usage on standard error.
    options=$("$program" --help 2>&1 | grep -Eo -- '--[a-z][a-z-]*' | sort -u || true)
    [ -n "$options" ] || fail "$(basename "$program") --help lists no option"
    text=$(sed 's/\\-/-/g' "$page")  # roff writes - as \-
    for option in $options; do
        grep -qF -- "$option" <<<"$text" || fail "$(basename "$page") does not document $option"
    done
done

have groff || skip "groff not installed (groff-base): pages not rendered"
for pair in "$@"; do
    page="$KERVIA_SOURCE_DIR/res/man/${pair%%=*}"
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed on $(basename "$page"): $warnings"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

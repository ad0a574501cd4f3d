#!/usr/bin/env bash
# The manual pages render without a warning, each page documents every long
# option its program's --help lists, and each names the version being built
# (the pages are written by hand, so a release that forgets them shows here).
#
# Arguments: PAGE=PROGRAM... (a page of res/man and the built program it
# describes). Environment: KERVIA_SOURCE_DIR, KERVIA_VERSION.
source "$(dirname "$0")/common.sh"
[ $# -gt 0 ] || fail "no page to check"

for pair in "$@"; do
    page="$KERVIA_SOURCE_DIR/res/man/${pair%%=*}"
    program=${pair#*=}
    [ -f "$page" ] || fail "no manual page $page"
    grep -qE "^\.TH .*\"Kervia ${KERVIA_VERSION//./\\.}\"" "$page" ||
        fail "$(basename "$page") does not name version $KERVIA_VERSION in its .TH line"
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

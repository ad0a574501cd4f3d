#!/usr/bin/env bash
# The manual pages render without a warning, and the page of kervia-convert
# documents every option its --help lists.
#
# Environment: KERVIA_SOURCE_DIR, KERVIA_CONVERT (the built program).
source "$(dirname "$0")/common.sh"
pages=("$KERVIA_SOURCE_DIR"/res/man/*.1)
page="$KERVIA_SOURCE_DIR/res/man/kervia-convert.1"

# Every long option of --help appears in the page (roff writes - as \-).
options=$("$KERVIA_CONVERT" --help | grep -Eo -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "kervia-convert --help lists no option"
text=$(sed 's/\\-/-/g' "$page")
for option in $options; do
    grep -qF -- "$option" <<<"$text" || fail "kervia-convert.1 does not document $option"
done

have groff || skip "groff not installed (groff-base): pages not rendered"
for p in "${pages[@]}"; do
    warnings=$(groff -man -Tutf8 -ww -z "$p" 2>&1) || fail "groff failed on $(basename "$p"): $warnings"
    [ -z "$warnings" ] || fail "$(basename "$p"): $warnings"
done
if have man; then
    out=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l failed: $out"
    grep -q "kervia-convert" <<<"$out" || fail "man -l rendered nothing useful"
fi

#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate and the MIME data is
# well-formed XML, where those tools are installed.
#
# Environment: KERVIA_SOURCE_DIR.
source "$(dirname "$0")/common.sh"
desktop="$KERVIA_SOURCE_DIR/res/desktop/kervia.desktop"
mime="$KERVIA_SOURCE_DIR/res/desktop/kervia-mime.xml"
checked=0
if have desktop-file-validate; then
    # It prints hints as well as errors; any output is a fault to fix.
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    checked=1
else
    echo "desktop-file-validate not installed (desktop-file-utils)"
fi
if have xmllint; then
    xmllint --noout "$mime" || fail "$mime is not well-formed"
    checked=1
else
    echo "xmllint not installed (libxml2-utils)"
fi
[ "$checked" = 1 ] || skip "neither desktop-file-validate nor xmllint is installed"

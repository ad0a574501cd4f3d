#!/usr/bin/env bash
# `cmake --install` puts every file in its usual place under the prefix; the
# installed programs find libmorvaneusb through their run path even after the
# whole tree is moved; the MIME types and the desktop entry agree.
#
# Environment: KERVIA_CMAKE, KERVIA_BUILD_DIR, KERVIA_BINDIR, KERVIA_LIBDIR, KERVIA_DATADIR,
# KERVIA_MANDIR, KERVIA_INCLUDEDIR, KERVIA_UDEV_RULES_DIR, KERVIA_GUI (0/1),
# KERVIA_USB (0/1).
source "$(dirname "$0")/common.sh"
make_scratch
unset LD_LIBRARY_PATH  # the run path alone must find the library

prefix=/opt/kervia
DESTDIR="$SCRATCH/root" "$KERVIA_CMAKE" --install "$KERVIA_BUILD_DIR" --prefix "$prefix" >/dev/null ||
    fail "cmake --install failed"
tree="$SCRATCH/root$prefix"

# 1. Every file where a desktop looks for it.
expected=("$KERVIA_BINDIR/kervia-convert")
if [ "$KERVIA_GUI" = 1 ]; then
    expected+=("$KERVIA_BINDIR/kervia"
               "$KERVIA_DATADIR/applications/kervia.desktop"
               "$KERVIA_DATADIR/mime/packages/kervia.xml"
               "$KERVIA_DATADIR/icons/hicolor/scalable/apps/kervia.svg")
    for size in 16 24 32 48 64 128 256; do
        expected+=("$KERVIA_DATADIR/icons/hicolor/${size}x${size}/apps/kervia.png")
    done
fi
if [ "$KERVIA_USB" = 1 ]; then
    expected+=("$KERVIA_LIBDIR/libmorvaneusb.so.1" "$KERVIA_LIBDIR/libmorvaneusb.so"
               "$KERVIA_INCLUDEDIR/morvane_usb.h" "$KERVIA_INCLUDEDIR/morvane_link.hpp"
               "$KERVIA_BINDIR/morvane-sim")
fi
for f in "${expected[@]}"; do
    [ -e "$tree/$f" ] || fail "$prefix/$f was not installed"
done
# Manual pages, plain or compressed.
pages=(kervia-convert.1)
[ "$KERVIA_GUI" = 1 ] && pages+=(kervia.1)
[ "$KERVIA_USB" = 1 ] && pages+=(morvane-sim.1)
for page in "${pages[@]}"; do
    [ -f "$tree/$KERVIA_MANDIR/man1/$page" ] || [ -f "$tree/$KERVIA_MANDIR/man1/$page.gz" ] ||
        fail "manual page $page was not installed"
done
if have man; then
    shown=$(MANWIDTH=80 man -M "$tree/$KERVIA_MANDIR" kervia-convert 2>&1) ||
        fail "man cannot show the installed kervia-convert page: $shown"
    grep -q "kervia-convert" <<<"$shown" || fail "man showed: $shown"
fi
if [ "$KERVIA_USB" = 1 ]; then
    case "$KERVIA_UDEV_RULES_DIR" in
        /*) rule="$SCRATCH/root$KERVIA_UDEV_RULES_DIR/70-morvane.rules" ;;
        *) rule="$tree/$KERVIA_UDEV_RULES_DIR/70-morvane.rules" ;;
    esac
    [ -f "$rule" ] || fail "udev rule not installed to $KERVIA_UDEV_RULES_DIR"
    grep -q 'TAG+="uaccess"' "$rule" || fail "udev rule gives the seat user no access"
fi

# 2. Each hicolor PNG is the size of its folder.
if [ "$KERVIA_GUI" = 1 ]; then
    for png in "$tree/$KERVIA_DATADIR"/icons/hicolor/*x*/apps/kervia.png; do
        want=$(basename "$(dirname "$(dirname "$png")")")
        [ "$(png_size "$png")" = "$want" ] || fail "${png#$tree/} is $(png_size "$png"), not $want"
    done
fi

# 3. Run paths: relative to the program, no empty entry, and still right once
#    the installed tree has been moved elsewhere.
moved="$SCRATCH/moved/somewhere else"
mkdir -p "$(dirname "$moved")"
mv "$tree" "$moved"
for program in "$moved/$KERVIA_BINDIR"/*; do
    check_runpath "$program"
done
out=$("$moved/$KERVIA_BINDIR/kervia-convert" --version) ||
    fail "moved kervia-convert does not run"
[ "$out" = "kervia-convert $KERVIA_VERSION" ] || fail "kervia-convert --version said '$out'"
if [ "$KERVIA_GUI" = 1 ] && [ "$KERVIA_USB" = 1 ]; then
    lib=$(resolved_library "$moved/$KERVIA_BINDIR/kervia" libmorvaneusb.so.1)
    [ "$(readlink -f "$lib")" = "$(readlink -f "$moved/$KERVIA_LIBDIR/libmorvaneusb.so.1")" ] ||
        fail "moved kervia loads libmorvaneusb from '$lib'"
fi

# 4. The MIME database built from the installed types (with the system's own,
#    where present, so that clashes show) maps each input extension to the
#    types the desktop entry offers Kervia for.
[ "$KERVIA_GUI" = 1 ] || exit 0
desktop="$moved/$KERVIA_DATADIR/applications/kervia.desktop"
grep -qx 'Icon=kervia' "$desktop" || fail "desktop entry does not use the installed icon name"
grep -q '^Exec=kervia .*%[fFuU]' "$desktop" || fail "desktop entry does not pass the file to kervia"
if ! have update-mime-database; then
    echo "update-mime-database not installed: MIME database not checked"
    exit 0
fi
mime="$SCRATCH/mime"
mkdir -p "$mime/packages"
cp "$moved/$KERVIA_DATADIR/mime/packages/kervia.xml" "$mime/packages/"
for system_xml in /usr/share/mime/packages/freedesktop.org.xml; do
    [ -f "$system_xml" ] && cp "$system_xml" "$mime/packages/"
done
update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database rejects the MIME types"
offered=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' ')
# globs2 lines are weight:type:pattern; the heaviest match wins.
winner() { awk -F: -v p="$1" '$3 == p && $1 > w { w = $1; t = $2 } END { print t }' "$mime/globs2"; }
for pattern in '*.plt' '*.nc' '*.cnc'; do
    type=$(winner "$pattern")
    [ -n "$type" ] || fail "no MIME type for $pattern"
    case " $offered " in *" $type "*) ;; *) fail "$pattern is $type, which the desktop entry does not offer" ;; esac
done
for type in $offered; do
    grep -qx "$type" "$mime/types" || fail "desktop entry offers $type, which no MIME data defines"
done

#!/usr/bin/env bash
# `cpack -G DEB` makes kervia_<version>_<arch>.deb with the dependencies a
# desktop needs; unpacked with `dpkg -x` into a scratch root, its programs run
# from there and an installed kervia-convert puts its jobs where a user can
# write them.
#
# Environment: KERVIA_CPACK, KERVIA_BUILD_DIR, KERVIA_VERSION, KERVIA_LIBDIR, KERVIA_GUI (0/1),
# KERVIA_USB (0/1).
source "$(dirname "$0")/common.sh"
have dpkg-deb || skip "dpkg-deb not installed"
have dpkg || skip "dpkg not installed"
make_scratch
unset LD_LIBRARY_PATH KERVIA_DATA_DIR XDG_DATA_HOME

# 1. The package.
"$KERVIA_CPACK" --config "$KERVIA_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1 ||
    { cat "$SCRATCH/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
deb="$SCRATCH/pkg/kervia_${KERVIA_VERSION}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$SCRATCH/pkg")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kervia ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$KERVIA_VERSION" ] || fail "package version is '$(field Version)'"
depends=$(field Depends)
needed=()
if [ "$KERVIA_GUI" = 1 ]; then
    needed+=(libqt6widgets6 libqt6openglwidgets6 libqt6opengl6 fonts-wqy-microhei libgl1)
fi
if [ "$KERVIA_USB" = 1 ]; then needed+=(libusb-1.0-0); fi
for p in ${needed[@]+"${needed[@]}"}; do
    # A name in the list, alone or with a version.
    grep -Eq ", $p( \([^)]*\))?," <<<", $depends," || fail "Depends lacks $p: $depends"
done

# The maintainer scripts parse; the linker cache is refreshed by a trigger.
dpkg-deb -e "$deb" "$SCRATCH/control"
for script in postinst postrm; do
    [ ! -f "$SCRATCH/control/$script" ] || sh -n "$SCRATCH/control/$script" || fail "$script does not parse"
done
if [ "$KERVIA_USB" = 1 ]; then
    grep -qx 'activate-noawait ldconfig' "$SCRATCH/control/triggers" || fail "no ldconfig trigger for libmorvaneusb"
fi

# 2. Unpacked under a scratch root, the programs run from there.
root="$SCRATCH/root"
dpkg -x "$deb" "$root"
chmod 755 "$root"
bin="$root/usr/bin"
out=$("$bin/kervia-convert" --version) || fail "unpacked kervia-convert does not run"
[ "$out" = "kervia-convert $KERVIA_VERSION" ] || fail "kervia-convert --version said '$out'"
if [ "$KERVIA_GUI" = 1 ]; then
    help=$(QT_QPA_PLATFORM=offscreen "$bin/kervia" --help) || fail "unpacked kervia --help failed"
    case "$help" in "Usage: kervia "*) ;; *) fail "kervia --help said: $help" ;; esac
    if [ "$KERVIA_USB" = 1 ]; then
        lib=$(resolved_library "$bin/kervia" libmorvaneusb.so.1)
        [ "$(readlink -f "$lib")" = "$(readlink -f "$root/usr/$KERVIA_LIBDIR/libmorvaneusb.so.1")" ] ||
            fail "unpacked kervia loads libmorvaneusb from '$lib', not from the package"
    fi
fi

# 3. Where the job goes. An installed program never writes beside itself,
#    even where it could (its folder writable, or run as root): the package
#    carries no portable marker, so jobs go to the user's data folder.
[ ! -e "$bin/kervia-portable" ] || fail "the package carries the portable marker"
write_square_plt "$SCRATCH/square.plt"
chmod 644 "$SCRATCH/square.plt"
home="$SCRATCH/home"
mkdir -p "$home"
runner=()
convert_as() {  # convert_as [VAR=value...]: runs as runner[@], prints the job path
    (cd "$SCRATCH" && env HOME="$home" "$@" "${runner[@]}" "$bin/kervia-convert" square.plt) ||
        fail "conversion failed (${runner[*]} $*)"
}
job=$(convert_as)
[ "$job" = "$home/.local/share/kervia/data/square.kvj" ] && [ -s "$job" ] ||
    fail "with a writable program folder ($(id -un)) the job went to '$job'"
[ ! -e "$bin/data" ] || fail "a data folder was made beside the installed program"
rm -rf "$home/.local"

# A copy of the programs with the marker (a portable copy) keeps its jobs beside itself.
cp -a "$bin" "$SCRATCH/portable"
touch "$SCRATCH/portable/kervia-portable"
job=$(cd "$SCRATCH" && env HOME="$home" "$SCRATCH/portable/kervia-convert" square.plt) || fail "portable copy failed"
[ "$job" = "$SCRATCH/portable/data/square.kvj" ] && [ -s "$job" ] || fail "the portable copy's job went to '$job'"
rm -rf "$SCRATCH/portable"

if [ "$(id -u)" = 0 ]; then
    # Root may write anywhere; the unwritable case runs as nobody.
    if ! have setpriv || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
        echo "running as root without setpriv: the unwritable program folder is not checked"
        exit 0
    fi
    chown 65534:65534 "$home"
    chmod 777 "$SCRATCH"  # the working directory of the run
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod a-w "$bin"
fi
job=$(convert_as)
[ "$job" = "$home/.local/share/kervia/data/square.kvj" ] && [ -s "$job" ] ||
    fail "with an unwritable program folder the job went to '$job'"
[ ! -e "$bin/data" ] || fail "a data folder was made beside the unwritable program"

xdg="$SCRATCH/xdg"
mkdir -p "$xdg"
if [ "$(id -u)" = 0 ]; then chown 65534:65534 "$xdg"; fi
job=$(convert_as XDG_DATA_HOME="$xdg")
[ "$job" = "$xdg/kervia/data/square.kvj" ] && [ -s "$job" ] ||
    fail "with XDG_DATA_HOME set the job went to '$job'"

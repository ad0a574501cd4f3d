# Helpers shared by the install checks. Sourced, not run.
# A check prints what failed and exits 1; it exits 77 (skipped) when a tool it
# needs is not installed.

set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

have() { command -v "$1" >/dev/null 2>&1; }

# A scratch folder under /tmp, removed on exit. World-readable, so that a
# program run as another user can read what is unpacked there.
make_scratch() {
    SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/kervia-install.XXXXXX")
    chmod 755 "$SCRATCH"
    trap 'chmod -R u+w "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT
}

# Width and height of a PNG file, from its header.
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
    set -- $bytes
    echo "$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))x$(( ($5 << 24) | ($6 << 16) | ($7 << 8) | $8 ))"
}

# The RUNPATH of an ELF file; fails when it has an empty entry (the loader
# would search the working directory) or does not start at the program.
check_runpath() {
    local file=$1 runpath
    runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [ -n "$runpath" ] || fail "$file has no RUNPATH"
    case ":$runpath:" in *::*) fail "$file: RUNPATH '$runpath' has an empty entry" ;; esac
    case "$runpath" in '$ORIGIN/'*) ;; *) fail "$file: RUNPATH '$runpath' is not relative to the program" ;; esac
}

# The file that the loader picks for a library a program needs.
resolved_library() {
    ldd "$1" | sed -n "s|^[[:space:]]*$2 => \(.*\) (0x[0-9a-f]*)\$|\1|p"
}

# A small HPGL drawing that converts.
write_square_plt() {
    printf 'IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU0,0;SP0;\n' > "$1"
}

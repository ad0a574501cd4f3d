#!/usr/bin/env bash
# Every source of the program and every test is named in the CMakeLists.txt of
# its folder: the lists are written by hand, and a file left out of them is
# not built (a test left out would never run). Run by ctest as source_lists.
set -u
top=${1:?usage: check_source_lists.sh SOURCE_DIR}
cd "$top" || exit 1
missing=0
for dir in src/* tools tests/* bench fuzz; do
    [ -f "$dir/CMakeLists.txt" ] || continue
    for file in "$dir"/*.cpp "$dir"/*.c "$dir"/*.qrc; do
        [ -e "$file" ] || continue
        name=$(basename "$file")
        if ! grep -qE "(^|[ /(])(${name%.cpp}|$name)([ )]|$)" "$dir/CMakeLists.txt"; then
            echo "$file is in no list of $dir/CMakeLists.txt"
            missing=1
        fi
    done
done
exit $missing

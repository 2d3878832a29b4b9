#!/bin/sh
# Every program and module finds its libraries only in folders it names outright or by its own
# folder ($ORIGIN): an empty or relative run-path entry is looked up in whatever folder the program
# was started from, which another user may fill. The shipped folder's files name no folder of the
# build tree either, as they do installed.
# usage: check_run_paths.sh <tree> [<shipped folder> <build tree>]
set -euf
status=0
run_paths() {
    readelf -d "$1" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p'
}
for file in $(find "$1" -type f); do
    for paths in $(run_paths "$file"); do
        case ":$paths:" in
        *::*) echo "$file: empty entry in run path $paths"; status=1; continue ;;
        esac
        old_ifs=$IFS
        IFS=:
        for entry in $paths; do
            case "$entry" in
            /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
            *) echo "$file: relative entry $entry in run path $paths"; status=1 ;;
            esac
        done
        IFS=$old_ifs
    done
done
if [ $# -eq 3 ]; then
    for file in $(find "$2" -type f); do
        paths=$(run_paths "$file")
        case "$paths" in
        *"$3"*) echo "$file: run path $paths"; status=1 ;;
        esac
    done
fi
exit $status

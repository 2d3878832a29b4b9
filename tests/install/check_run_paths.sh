#!/bin/sh
# The shipped folder's programs and modules find each other through their own folder ($ORIGIN) in
# the build tree as they do installed: no run path names the build tree.
# usage: check_run_paths.sh <shipped folder> <build tree>
set -eu
status=0
for file in $(find "$1" -type f); do
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    case "$paths" in
    *"$2"*) echo "$file: run path $paths"; status=1 ;;
    esac
done
exit $status

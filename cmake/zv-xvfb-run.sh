#!/bin/sh
# zv-xvfb-run.sh <program> [arguments...]: runs the program with DISPLAY set to a fresh Xvfb
# server (1920x1040x24) and stops the server afterwards; the program's exit status is returned.
set -eu
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1040x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
if ! read -r number <"$work/display"; then
    cat "$work/xvfb.log" >&2
    exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit $status

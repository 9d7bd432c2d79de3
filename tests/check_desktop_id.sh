#!/usr/bin/env bash
# Starts the program in the desktop session around it (tests/on_desktop.sh) and checks that its
# window carries the desktop id: as the X11 class (openbox) or as the Wayland app id (weston).
# Usage: check_desktop_id.sh <program> <desktop id>
set -euo pipefail

program=$1
id=$2
log=$(mktemp)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$log"
}
trap cleanup EXIT

if [ "$TESSALINE_DESKTOP" != openbox ]; then
    # The compositor's protocol log shows what the program asks of it.
    weston-debug proto >"$log" 2>&1 &
    pids+=($!)
    sleep 0.5
fi
home=$(mktemp -d)
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config "$program" >/dev/null 2>&1 &
pids+=($!)

found=
for _ in $(seq 100); do
    if [ "$TESSALINE_DESKTOP" = openbox ]; then
        window=$(xdotool search --onlyvisible --name '^Tessaline_V' 2>/dev/null | head -n 1 || true)
        if [ -n "$window" ]; then
            found=$(xprop -id "$window" WM_CLASS)
            break
        fi
    elif found=$(grep -o 'set_app_id("[^"]*")' "$log"); then
        break
    fi
    sleep 0.1
done
rm -rf "$home"

case $TESSALINE_DESKTOP in
openbox) expected="WM_CLASS(STRING) = \"$id\", \"$id\"" ;;
*) expected="set_app_id(\"$id\")" ;;
esac
if [ "$found" != "$expected" ]; then
    echo "FAIL: the window says '${found:-nothing}', not '$expected'" >&2
    exit 1
fi
echo "the window says $found"

#!/usr/bin/env bash
# Starts the program in the desktop session around it (tests/on_desktop.sh) and checks that its
# window carries the desktop id: as the X11 class (openbox) or as the Wayland app id (weston); on
# X11 also that its icon comes at every size a dock or a task switcher asks for.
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
icons=
for _ in $(seq 100); do
    if [ "$TESSALINE_DESKTOP" = openbox ]; then
        window=$(xdotool search --onlyvisible --name '^Tessaline_V' 2>/dev/null | head -n 1 || true)
        if [ -n "$window" ]; then
            found=$(xprop -id "$window" WM_CLASS)
            # All of it: xprop cuts a long property short unless asked.
            icons=$(xprop -len 1000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' |
                tr -d 'Icon ()' | tr '\n' ' ' || true)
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
if [ "$TESSALINE_DESKTOP" = openbox ]; then
    expected="16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 "
    if [ "$icons" != "$expected" ]; then
        echo "FAIL: the window's icon comes at '${icons:-no size}', not '$expected'" >&2
        exit 1
    fi
    echo "the window's icon comes at $icons"
fi
echo "the window says $found"

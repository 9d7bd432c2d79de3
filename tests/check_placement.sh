#!/usr/bin/env bash
# Starts the program in the openbox session around it (tests/on_desktop.sh) at scale factors that
# make its window fit the screen, be taller than it, and be taller and wider, and checks where
# the window manager shows it: inside the available area when it fits, else with its frame's top
# (and left) at the area's top (and left), so the title bar is in reach. Qt places a scaled
# window in its own pixels, so the frame may be off by less than one of them.
# Usage: check_placement.sh <program>
set -euo pipefail

program=$1
home=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

read -r area_left area_top area_width area_height < <(xprop -root _NET_WORKAREA |
    sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)

near() {
    local off=$(($1 - $2))
    [ "${off#-}" -lt "$scale" ]
}

for scale in 1 2 3; do
    QT_SCALE_FACTOR=$scale XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
        "$program" >/dev/null 2>&1 &
    pid=$!
    window=
    extents=
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Tessaline_V' 2>/dev/null | head -n 1 || true)
        if [ -n "$window" ]; then
            extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null |
                sed -n 's/.*= //p' | tr -d ,)
            [ -n "$extents" ] && break
        fi
        sleep 0.1
    done
    if [ -z "$extents" ]; then
        fail "no framed window at scale $scale"
    else
        # Where the manager put it once it stopped moving: the same place three times, 0.2 s
        # apart (a busy machine maps and moves the window late).
        info=$(xwininfo -id "$window")
        same=0
        for _ in $(seq 100); do
            sleep 0.2
            extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null |
                sed -n 's/.*= //p' | tr -d ,)
            again=$(xwininfo -id "$window")
            if [ "$again" = "$info" ]; then
                same=$((same + 1))
                [ "$same" -ge 2 ] && break
            else
                same=0
            fi
            info=$again
        done
        read -r frame_left frame_right frame_top frame_bottom <<<"$extents"
        field() {
            sed -n "s/^ *$1: *//p" <<<"$info"
        }
        left=$(($(field 'Absolute upper-left X') - frame_left))
        top=$(($(field 'Absolute upper-left Y') - frame_top))
        width=$(($(field Width) + frame_left + frame_right))
        height=$(($(field Height) + frame_top + frame_bottom))
        placed="${width}x${height} at $left,$top in ${area_width}x${area_height} at $area_left,$area_top"
        if [ "$height" -le "$area_height" ]; then
            [ "$top" -ge "$area_top" ] && [ $((top + height)) -le $((area_top + area_height)) ] ||
                fail "scale $scale: a window that fits runs off the area: $placed"
        else
            near "$top" "$area_top" || fail "scale $scale: a taller window's top is not the area's: $placed"
        fi
        if [ "$width" -le "$area_width" ]; then
            [ "$left" -ge "$area_left" ] && [ $((left + width)) -le $((area_left + area_width)) ] ||
                fail "scale $scale: a window that fits runs off the area: $placed"
        else
            near "$left" "$area_left" || fail "scale $scale: a wider window's left is not the area's: $placed"
        fi
        echo "scale $scale: $placed"
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
done

[ "$failures" -eq 0 ] || exit 1

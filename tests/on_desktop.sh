#!/usr/bin/env bash
# Runs a command inside a desktop session of its own, which ends with it.
# Usage: on_desktop.sh wayland|kiosk|openbox <command> [<argument>...]
#   wayland  Debian's weston on its headless backend with its desktop shell, 1280 x 1024;
#   kiosk    weston's kiosk shell, which makes every window full screen, on an output of
#            800 x 480, shorter than the window;
#   openbox  Xvfb, 1280 x 800, with openbox as the window manager.
# The command learns which one from TESSALINE_DESKTOP.
set -euo pipefail

session=$1
shift
runtime=$(mktemp -d)
chmod 700 "$runtime"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$runtime"
}
trap cleanup EXIT

# wait_for <what> <test...>: up to 10 s.
wait_for() {
    local what=$1 tries=0
    shift
    until "$@"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "on_desktop.sh: no $what after 10 s" >&2
            [ -f "$runtime/session.log" ] && tail -n 20 "$runtime/session.log" >&2
            exit 1
        fi
        sleep 0.1
    done
}

window_manager_runs() {
    wmctrl -m >/dev/null 2>&1
}

case $session in
wayland | kiosk)
    shell=desktop-shell.so
    size=(--width=1280 --height=1024)
    if [ "$session" = kiosk ]; then
        shell=kiosk-shell.so
        size=(--width=800 --height=480)
    fi
    # --debug: a test may read the compositor's protocol log (weston-debug proto).
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --no-config --debug \
        --shell="$shell" "${size[@]}" --socket=wayland-test --log="$runtime/session.log" \
        </dev/null >/dev/null 2>&1 &
    pids+=($!)
    wait_for "compositor" test -S "$runtime/wayland-test"
    export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
    unset DISPLAY
    ;;
openbox)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$runtime/display" \
        </dev/null >"$runtime/session.log" 2>&1 &
    pids+=($!)
    wait_for "X server" test -s "$runtime/display"
    export DISPLAY=:$(head -n 1 "$runtime/display") QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$runtime
    unset WAYLAND_DISPLAY
    openbox --sm-disable </dev/null >>"$runtime/session.log" 2>&1 &
    pids+=($!)
    wait_for "window manager" window_manager_runs
    ;;
*)
    echo "usage: on_desktop.sh wayland|kiosk|openbox <command> [<argument>...]" >&2
    exit 2
    ;;
esac

# What the command keeps (its data folder, its settings) goes with the session.
export XDG_DATA_HOME=$runtime/data XDG_CONFIG_HOME=$runtime/config
export TESSALINE_DESKTOP=$session
"$@"

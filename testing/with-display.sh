#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, as a desktop session would give it,
# and tears both down afterwards. Each caller gets its own display, so tests may run in parallel.
#   testing/with-display.sh COMMAND [ARGS...]
set -euo pipefail

size=${CHANMODE_TEST_SCREEN:-1280x800x24}
fdfile=$(mktemp)
cleanup() {
    [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n ${x_pid:-} ]] && kill "$x_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -f "$fdfile"
}
trap cleanup EXIT

# -displayfd picks a free display number and writes it once the server accepts connections.
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 200); do
    [[ -s $fdfile ]] && break
    sleep 0.05
done
[[ -s $fdfile ]] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$fdfile")"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# The window manager owns the WM_S0 selection once it manages the screen.
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

"$@"

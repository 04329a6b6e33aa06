#!/usr/bin/env bash
# Starts the built game in a Wayland session: weston's headless backend with
# XWayland, on a socket and runtime folder of its own. With XWayland there
# the game must come up on X, where its windows keep their places; without
# an X display it runs on Wayland and says once that the compositor places
# the windows. Neither run is played; each ends once it has shown its name
# dialog.
#
#   wayland.sh <path to wexa> <Qt's plugin folder> <folder for the log>
#
# Exits 77 (skipped) where weston, XWayland or Qt's Wayland platform is not
# installed. Every wait is bounded; a run takes about 5 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
QT_PLUGINS=${2:?Qt plugin folder}
OUT=${3:?folder for the log}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

skip() {
  log "skipped: $* (scripts/setup.sh installs it)"
  exit 77
}
command -v weston >/dev/null || skip "weston is not installed"
command -v Xwayland >/dev/null || skip "XWayland is not installed"
[ -e "$QT_PLUGINS/platforms/libqwayland-generic.so" ] || skip "Qt's Wayland platform (qt6-wayland) is not installed"
need xdotool timeout

export XDG_RUNTIME_DIR="$TMP"
x_socket_dir
SOCKET="wexa-test-$$"
weston --backend=headless-backend.so --xwayland --socket="$SOCKET" --idle-time=0 >"$TMP/weston.log" 2>&1 &
# shellcheck disable=SC2034 # ended by lib.sh's cleanup
WM_PID=$!
XDISPLAY=""
for _ in $(seq 150); do
  XDISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$TMP/weston.log")
  [ -S "$TMP/$SOCKET" ] && [ -n "$XDISPLAY" ] && break
  sleep 0.1
done
[ -S "$TMP/$SOCKET" ] && [ -n "$XDISPLAY" ] || die "weston did not start: $(tail -n 5 "$TMP/weston.log")"
log "weston on $SOCKET, XWayland on $XDISPLAY"

NOTICE='Wayland-Sitzung ohne X-Server'
# stop_game: ends a game that has shown what it should.
stop_game() {
  kill "$GAME_PID" 2>/dev/null
  wait "$GAME_PID" 2>/dev/null
  GAME_PID=""
}

# --- with XWayland: the game is an X client ------------------------------
env -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$SOCKET" XDG_SESSION_TYPE=wayland DISPLAY="$XDISPLAY" \
  timeout 30 "$WEXA" >"$TMP/xwayland.log" 2>&1 &
GAME_PID=$!
if [ -n "$(DISPLAY="$XDISPLAY" find_window Spielername 20)" ]; then
  pass "with XWayland the name dialog is a window on the X display"
else
  fail "with XWayland no name dialog appeared on the X display $XDISPLAY"
fi
if grep -q "$NOTICE" "$TMP/xwayland.log"; then fail "with XWayland the game says it runs on Wayland"; fi
stop_game

# --- without an X display: on Wayland, and the player is told ------------
# The Wayland client library reports every request it sends; the dialog's
# title shows that its window was made on the compositor.
env -u QT_QPA_PLATFORM -u DISPLAY WAYLAND_DISPLAY="$SOCKET" XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=1 \
  timeout 30 "$WEXA" >"$TMP/wayland.log" 2>&1 &
GAME_PID=$!
SHOWN=0
for _ in $(seq 200); do
  grep -q 'set_title(" *Spielername")' "$TMP/wayland.log" && SHOWN=1 && break
  kill -0 "$GAME_PID" 2>/dev/null || break
  sleep 0.1
done
if [ "$SHOWN" = 1 ] && kill -0 "$GAME_PID" 2>/dev/null; then
  pass "without an X display the name dialog is a Wayland window"
else
  fail "without an X display no name dialog appeared on Wayland: $(grep -v '^\[' "$TMP/wayland.log" | tail -n 5)"
fi
COUNT=$(grep -c "^wexa: $NOTICE" "$TMP/wayland.log")
if [ "$COUNT" = 1 ]; then pass "the game says once that the compositor places its windows"; else fail "the Wayland notice came $COUNT times"; fi
stop_game

finish " in the Wayland session"

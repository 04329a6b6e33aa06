#!/usr/bin/env bash
# The game on a small laptop's screen (1024x600) under a window manager: the
# main window, which is taller than the room below (150, 50), opens where it
# fits whole, field and clock included, and keeps its left edge at 150.
#
#   small_screen.sh <path to wexa> <folder for the screenshots>
#
# Every wait is bounded; a run takes about 10 s and the game is stopped at 60 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the screenshots}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need Xvfb openbox xdotool xprop xwininfo import timeout
start_display -noreset -screen 0 1024x600x24
start_wm

export QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_QPA_PLATFORM QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
timeout 60 "$WEXA" >"$TMP/game.log" 2>&1 &
GAME_PID=$!

DLG=$(find_window 'Spielername' 20)
[ -n "$DLG" ] || die "the name dialog did not appear"
timeout 5 xdotool windowactivate --sync "$DLG" 2>/dev/null
timeout 10 xdotool type --delay 40 'Ada'
key Tab Return
MAIN=$(find_window '^W E X A - Das Spiel$' 15)
[ -n "$MAIN" ] || die "the main window did not appear"

# Framed, then fitted: the geometry gets three seconds to settle.
got=""
for _ in $(seq 30); do
  if read -r x y w h _ < <(frame "$MAIN"); then
    got="($x, $y) ${w}x$h"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1024 ] && [ $((y + h)) -le 600 ] && break
  fi
  sleep 0.1
done
shot_composed 01-small-screen >/dev/null
if [ -n "$got" ] && [ "$y" -ge 0 ] && [ $((y + h)) -le 600 ] && [ $((x + w)) -le 1024 ]; then
  pass "the main window fits the screen whole: frame $got"
else
  fail "the main window lies off the 1024x600 screen: frame ${got:-unknown}"
fi
if [ "${x:-}" = 150 ]; then pass "its left edge stays at 150"; else fail "its left edge moved to ${x:-?}"; fi

finish ""

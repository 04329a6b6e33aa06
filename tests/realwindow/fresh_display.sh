#!/usr/bin/env bash
# Starts the built game again and again, each time on a new X server the
# moment that server comes up, and expects its name dialog every time. Most
# servers keep Xvfb's default and reset whenever their last client leaves,
# as many X servers do: a program that connects, leaves and connects again
# can find the server resetting, and its second connection waits for the
# reset or, now and then, is refused. Some servers end instead of resetting
# (-terminate), so a start that would risk that drop fails every time.
#
# Half the starts come right after another short-lived client has come and
# gone, as when a script checks the display before it starts the game: the
# game's first connection then meets a server in the middle of its reset.
# Otherwise nothing else connects to a server before the game's window is on
# the screen (the test watches the server's frame buffer instead), so the
# game is that last client if it ever lets go.
#
#   fresh_display.sh <path to wexa> <folder for the log> [starts]
#
# Every wait is bounded; a start takes about a second.
set -uo pipefail

WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the log}
STARTS=${3:-40}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need Xvfb xdotool cmp timeout

export XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

# painted: whether anything but the black root shows in the frame buffer,
# which Xvfb keeps in a file in XWD form: a header, then 4 bytes a pixel.
painted() {
  local file="$TMP/fb/Xvfb_screen0" pixels=$((1280 * 1024 * 4)) size
  size=$(stat -c %s "$file" 2>/dev/null) || return 1
  [ "$size" -gt "$pixels" ] || return 1
  ! cmp -s -i "$((size - pixels)):0" -n "$pixels" "$file" /dev/zero
}

LOST=0
for i in $(seq "$STARTS"); do
  rm -rf "$TMP/fb"
  mkdir -p "$TMP/fb"
  # Black, with no cursor: the first window is the first thing drawn.
  KIND=resets
  OPTIONS=(-br -nocursor -fbdir "$TMP/fb")
  case $((i % 4)) in
    0) KIND="resets, right after another client left" ;;
    2) KIND="comes up just after the game started" ;;
    3) KIND=ends && OPTIONS+=(-terminate) ;;
  esac
  if [[ $KIND == *after\ the\ game* ]]; then
    # The server still starting refuses the game's first connection as a
    # resetting one does, only for longer and every time.
    start_display_after "${OPTIONS[@]}" -- timeout 30 "$WEXA" >/dev/null 2>"$TMP/game.log" || {
      log "start $i: another test took display $DISPLAY first; not counted"
      kill "$GAME_PID" "$XVFB_PID" 2>/dev/null
      wait "$GAME_PID" "$XVFB_PID" 2>/dev/null
      GAME_PID="" XVFB_PID=""
      STARTS=$((STARTS - 1))
      continue
    }
  else
    start_display "${OPTIONS[@]}" >/dev/null
    [[ $KIND == *after* ]] && xdotool getmouselocation >/dev/null 2>&1
    timeout 30 "$WEXA" >"$TMP/game.log" 2>&1 &
    GAME_PID=$!
  fi
  WHAT=""
  for _ in $(seq 1500); do
    painted && break
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.01
  done
  if painted; then
    # The game holds its connection now, so asking the server cannot make
    # it reset under the game.
    [ -n "$(find_window Spielername 10)" ] || WHAT="something was drawn, but no name dialog"
  elif kill -0 "$GAME_PID" 2>/dev/null; then
    WHAT="no window within 15 s"
  else
    wait "$GAME_PID"
    WHAT="the game ended with exit code $?"
  fi
  if [ -n "$WHAT" ]; then
    LOST=$((LOST + 1))
    fail "start $i on $DISPLAY (a server that $KIND): $WHAT: $(tail -n 3 "$TMP/game.log" | tr '\n' ' ')"
  fi
  kill "$GAME_PID" "$XVFB_PID" 2>/dev/null
  wait "$GAME_PID" "$XVFB_PID" 2>/dev/null
  GAME_PID="" XVFB_PID=""
done
log "$((STARTS - LOST)) of $STARTS starts showed the name dialog"
finish " on fresh X servers"

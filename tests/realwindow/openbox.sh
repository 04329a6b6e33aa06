#!/usr/bin/env bash
# Runs the built game under a window manager (openbox) on a private X server,
# as a player's desktop has one: where each window's frame stands and how big
# it is, that keys reach the game again after every dialog without a click,
# what closing each window through the window manager (Alt+F4) does, the help
# window's title bar, the menu bar's keyboard mode after a lone Alt, and the
# end of the program when its main window is closed. The program picks its platform itself, as it does for a player.
#
#   openbox.sh <path to wexa> <folder for the screenshots>
#
# Every wait is bounded; a run takes about 20 s and the game is stopped at 60 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the screenshots}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need Xvfb openbox xdotool xprop xwininfo convert import timeout
# A server that resets when its last client leaves would do so each time
# the polling below ends a look before openbox has connected, and could
# drop openbox's connection in the middle of that reset.
start_display -noreset

start_wm
log "openbox running"

export QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_QPA_PLATFORM QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
timeout 60 "$WEXA" >"$TMP/game.log" 2>&1 &
GAME_PID=$!

# expect_frame WHAT WIN X Y outer|client W H: the frame's top left at (X, Y)
# and the outer or the client size W x H. The window manager frames a window
# after it appears, and the program may fit its size to that frame, so the
# geometry is given three seconds to settle.
expect_frame() {
  local what=$1 win=$2 want="$3 $4" kind=$5 size="$6x$7" got="?" x y w h cw ch
  for _ in $(seq 30); do
    if read -r x y w h cw ch _ < <(frame "$win"); then
      [ "$kind" = outer ] || { w=$cw h=$ch; }
      got="($x, $y) ${w}x$h"
      [ "$x $y" = "$want" ] && [ "${w}x$h" = "$size" ] && break
    fi
    sleep 0.1
  done
  if [ "$got" = "($3, $4) $size" ]; then
    pass "$what: frame at ($3, $4), $kind size $size"
  else
    fail "$what: frame at $got, not at ($3, $4) with $kind size $size"
  fi
}
# gone NAME: waits up to five seconds for no visible window to match NAME.
gone() {
  for _ in $(seq 25); do
    [ -z "$(timeout 2 xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}
# crop FILE NAME X Y W H: the region as a screenshot of its own.
crop() { convert "$1" -crop "${5}x${6}+${3}+${4}" +repage "png:$OUT/$2.png"; }
# allowed WIN: the actions the window manager offers for the window.
allowed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | sed 's/.*= //; s/_NET_WM_ACTION_//g; s/,//g'; }
# title_buttons FILE X Y W TOP: how many buttons the title bar of the frame at
# (X, Y), W wide with a title TOP high, shows at its right end, counted by
# the dark edges left and right of each.
title_buttons() {
  region "$1" $(($2 + $4 - 70)) $(($3 + 2)) 68 $(($5 - 4)) |
    awk '$3 < 100 { n[$1]++ } END { for (x in n) if (n[x] >= 8) e++; print int(e / 2) }'
}
alive() { kill -0 "$GAME_PID" 2>/dev/null; }
# open_window KEY TITLE WHAT AFTER: KEY, pressed with no click once AFTER has
# closed, opens the window titled TITLE, and that window gets the keys; sets
# WIN to it, or fails.
open_window() {
  key "$1"
  WIN=$(find_window "$2" 10)
  if [ -z "$WIN" ]; then
    fail "no $3 on $1 after $4 closed"
    return 1
  fi
  pass "keys reach the game after $4 ($1 opens the $3)"
  expect_active "$3" "$WIN"
}
# close_window TITLE WHAT: Alt+F4 closes the active window.
close_window() {
  key alt+F4
  if gone "$1"; then pass "Alt+F4 closes the $2"; else fail "the $2 is still open after Alt+F4"; fi
}
# shoot WIN NAME: the window in its frame as a screenshot NAME; prints the
# file of the whole screen it was cut from.
shoot() {
  local file x y w h
  file=$(shot_composed "screen-$2")
  read -r x y w h _ <<<"$(frame "$1")"
  crop "$file" "$2" "$x" "$y" "$w" "$h"
  echo "$file"
}
# expect_active WHAT WIN: the window manager gives the window the keys (within
# three seconds of its appearing), so the player can type at once.
expect_active() {
  local active=""
  for _ in $(seq 30); do
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
    [ $((active)) = "$2" ] && break
    sleep 0.1
  done
  if [ $((active)) = "$2" ]; then pass "$1 has the keys"; else fail "$1 is not the active window"; fi
}

# --- the name dialog, closed by Alt+F4 after typing ----------------------
DLG=$(find_window 'Spielername' 15)
[ -n "$DLG" ] || die "the name dialog did not appear"
expect_frame "name dialog" "$DLG" 353 255 outer 468 258
expect_active "name dialog" "$DLG"
shoot "$DLG" 01-name-dialog >/dev/null
# No click and no focus call: the window manager gives the new window the keys.
# A German keyboard has the ü on a key of its own; without it xdotool maps a
# spare key to ü for the moment of the press, and under load the game can
# read that key after the map has changed back, so the letter is lost.
setxkbmap de
LC_ALL=C.UTF-8 timeout 10 xdotool type --delay 80 'Jürgen'
key alt+F4

MAIN=$(find_window '^W E X A - Das Spiel$' 15)
[ -n "$MAIN" ] || die "the main window did not appear after Alt+F4 on the name dialog"
if gone 'Spielername'; then pass "Alt+F4 closes the name dialog"; else fail "the name dialog is still open after Alt+F4"; fi
read -r FX FY _ _ _ MH FL FT <<<"$(frame "$MAIN")"
if [ "$FX $FY" = "150 50" ]; then pass "main window: frame at (150, 50)"; else fail "main window: frame at ($FX, $FY), not (150, 50)"; fi
# The client area (768 x 592) lies inside a one-pixel border, under the menu bar.
CX=$((FX + FL + 1)) CY=$((FY + FT + MH - 1 - 592))
# The menu bar fills the inside above the client area.
BAR=($((CX - 1)) $((FY + FT)) 770 $((CY - FY - FT)))
sleep 0.3
MAIN_SHOT=$(shoot "$MAIN" 02-main-window)
NAME_RED=$(region "$MAIN_SHOT" $((CX + 339)) "$CY" 150 22 | awk '$3 > 200 && $4 < 60 && $5 < 60 { n++ } END { print n + 0 }')
if [ "$NAME_RED" -gt 150 ]; then pass "Alt+F4 took the typed name ($NAME_RED red px)"; else fail "no name after Alt+F4 ($NAME_RED red px)"; fi

# --- the quit question: keys reach the game, Alt+F4 is "Nein" ------------
if open_window Escape 'Beenden \?!' "quit question" "the name dialog"; then
  expect_frame "quit question" "$WIN" 350 250 outer 468 155
  shoot "$WIN" 03-quit-question >/dev/null
  close_window 'Beenden \?!' "quit question"
  if alive; then pass "Alt+F4 on the quit question is 'Nein': the game goes on"; else fail "the game ended on Alt+F4 in the quit question"; fi
fi

# --- help: one close button, Alt+F4 closes it ----------------------------
if open_window ctrl+h '^H i l f e$' "help window" "the quit question"; then
  expect_frame "help window" "$WIN" 430 200 client 281 444
  ACTIONS=$(allowed "$WIN")
  if grep -qw CLOSE <<<"$ACTIONS" && ! grep -qwE 'MINIMIZE|MAXIMIZE_HORZ|MAXIMIZE_VERT|RESIZE' <<<"$ACTIONS"; then
    pass "help window: the window manager offers closing, no minimising, maximising or resizing"
  else
    fail "help window: the window manager offers $ACTIONS"
  fi
  read -r FX FY FW _ _ _ _ FT <<<"$(frame "$WIN")"
  BUTTONS=$(title_buttons "$(shoot "$WIN" 04-help)" "$FX" "$FY" "$FW" "$FT")
  if [ "$BUTTONS" = 1 ]; then pass "help window: one title bar button"; else fail "help window: $BUTTONS title bar buttons, not 1"; fi
  close_window '^H i l f e$' "help window"
fi

# --- information: not sizeable, Alt+F4 closes it -------------------------
if open_window ctrl+i 'M\. Berger$' "information window" "the help window"; then
  expect_frame "information window" "$WIN" 430 200 client 229 396
  if ! grep -qw RESIZE <<<"$(allowed "$WIN")"; then pass "information window: not sizeable"; else fail "information window: sizeable"; fi
  shoot "$WIN" 05-information >/dev/null
  close_window 'M\. Berger$' "information window"
fi

# --- after the last dialog: a key, then the end by Alt+F4 ----------------
CLOCK_AREA=($((CX + 296)) $((CY + 536)) 177 57)
# painted FILE: how many pixels of the clock's place show its brown frame.
painted() { region "$1" "${CLOCK_AREA[@]}" | awk '$3 > 80 && $3 > $4 + 30 && $3 > $5 + 40 { n++ } END { print n + 0 }'; }
BEFORE=$(painted "$MAIN_SHOT")
key ctrl+u
sleep 0.5
CLOCK_SHOT=$(shoot "$MAIN" 06-main-window-clock)
AFTER=$(painted "$CLOCK_SHOT")
if [ "$AFTER" -gt $((BEFORE + 3000)) ]; then
  pass "keys reach the game after the information window (ctrl+u shows the clock)"
else
  fail "no clock on ctrl+u after the information window closed ($AFTER px painted, $BEFORE before)"
fi

# --- a lone Alt: the menu bar's keyboard mode, seen and left by Esc --------
key alt
sleep 0.4
LIT=$(lit "$(shoot "$MAIN" 07-alt)" "${BAR[@]}")
if [ "$LIT" -gt 300 ]; then pass "a lone Alt shows the menu bar's keyboard mode ($LIT highlighted px)"; else fail "no highlighted menu item after a lone Alt ($LIT px)"; fi
key Escape
if [ -z "$(find_window 'Beenden \?!' 2)" ]; then pass "Esc leaves the keyboard mode without the quit question"; else fail "Esc in the keyboard mode opened the quit question"; fi
LIT=$(lit "$(shoot "$MAIN" 08-alt-left)" "${BAR[@]}")
if [ "$LIT" -lt 50 ]; then pass "the highlight is gone with the mode"; else fail "still $LIT highlighted px after Esc"; fi

key alt+F4
# Not a timing: a generous bound so a program that lingers fails instead of hanging.
wait_for_exit 10
if [ "$RC" = 0 ]; then pass "Alt+F4 on the main window ends the program with exit code 0"; else fail "Alt+F4 on the main window: exit code $RC"; fi

finish " under openbox"

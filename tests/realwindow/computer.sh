#!/usr/bin/env bash
# Plays alone against the computer on a private X server under openbox,
# started the way the launcher's action "Gegen den Computer spielen" starts
# it: the command of that action in the desktop entry, with the built program
# first on the path. The right bat plays by itself; the left one answers to
# W/S, to the arrows and to either mouse button; the person then lets every
# ball pass until GAME OVER.
#
#   computer.sh <path to wexa> <desktop entry> <folder for the screenshots>
#
# Every wait is bounded. A rally against a bat that stands still can last until
# the time bars run out, so the person picks "Schwer" before letting the balls
# pass: its bars run empty after 30 s, and five such rounds bound the match.
# The bats are tried after GAME OVER, when nothing else moves them and no
# countdown holds them. The game is stopped at 330 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
ENTRY=${2:?the desktop entry}
OUT=${3:?folder for the screenshots}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need Xvfb openbox xdotool xprop convert import timeout
start_display
start_wm

# The action's command line, from its own group of the entry.
EXEC=$(awk '/^\[Desktop Action /{ inside = 1; next } /^\[/{ inside = 0 } inside && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$ENTRY")
[ "$EXEC" = "wexa --computer right" ] || die "the launcher's action runs \"$EXEC\""
pass "the launcher's action runs \"$EXEC\""
BIN=$TMP/bin
mkdir -p "$BIN"
ln -s "$(realpath "$WEXA")" "$BIN/wexa"

export QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_QPA_PLATFORM QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
# shellcheck disable=SC2086 # the command line is split as a launcher splits it
PATH="$BIN:$PATH" timeout 330 $EXEC >"$TMP/game.log" 2>&1 &
GAME_PID=$!

focus() { timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || timeout 5 xdotool windowfocus "$1"; sleep 0.2; }
shot() { shot_composed "$1"; }

# The first start on a fresh system builds the font caches, and a busy
# machine takes its time with that: the first window gets a minute.
DLG=$(find_window 'Spielername' 60)
[ -n "$DLG" ] || die "the name dialog did not appear within 60 s"
focus "$DLG"
timeout 10 xdotool type --delay 60 'Ada'
key Tab Return
MAIN=$(find_window '^W E X A - Das Spiel [(]rechts: Computer[)]$' 15)
[ -n "$MAIN" ] || die "the main window did not appear"
focus "$MAIN"
eval "$(geometry "$MAIN")"
# Client (0, 0) on the screen; the bats' columns and the playfield's rows.
CX=$X CY=$Y FIELD_Y=$((CY + 88))
# A bat's top: the highest row of its fill colour anywhere across its fill.
# The ball (25 wide) or the GAME OVER letters may lie over a part of it, never
# over all 29 columns of its top row at once.
bat_top() { # FILE X0 R G B
  region "$1" "$2" "$FIELD_Y" 29 449 |
    awk -v r="$3" -v g="$4" -v b="$5" '$3 == r && $4 == g && $5 == b && (min == "" || $2 < min) { min = $2 }
      END { print (min == "" ? -1 : min) }'
}
left_top() { bat_top "$1" $((CX + 9)) 255 255 0; }
right_top() { bat_top "$1" $((CX + 730)) 192 220 192; }
# The ball's left edge on the screen: where its sky blue begins.
ball_x() {
  convert "$1" -crop "769x449+$CX+$FIELD_Y" +repage -fill black +opaque "rgb(166,202,240)" -format '%@' info: |
    awk -F'[x+]' -v cx="$CX" '$1 > 1 { print $3 + cx; exit } { print -1 }'
}

# The computer's bat moves by itself once a ball comes its way: a round
# whose ball goes to the person is started again, and a ball the computer
# already stands for is waited out. Returns once its bat has just moved.
bat_moving() {
  local xa xb a b f r0
  for _ in $(seq 8); do
    key ctrl+s
    sleep 4.5
    a=$(shot "$1-a") && sleep 0.4 && b=$(shot "$1-b")
    xa=$(ball_x "$a") xb=$(ball_x "$b")
    [ "$xa" -ge 0 ] && [ "$xb" -gt "$xa" ] || continue
    r0=$(right_top "$b")
    for _ in $(seq 24); do
      sleep 0.5
      f=$(shot "$1")
      [ "$(right_top "$f")" != "$r0" ] && return 0
    done
  done
  return 1
}
if bat_moving 08-computer; then pass "the right bat moves by itself"; else fail "the right bat stood still for eight balls"; fi

# Where the person's keys are dead, so are the computer's: its bat, just
# on its way to a ball, stands still for a second while the keys belong to a
# menu or another window has the focus.
OTHER_PID=""
still() { # NAME WHAT
  local a b
  a=$(shot "$1-a")
  sleep 1
  b=$(shot "$1-b")
  if [ "$(right_top "$a")" = "$(right_top "$b")" ]; then pass "the computer's bat stands still while $2"; else
    fail "the computer's bat moved from $(right_top "$a") to $(right_top "$b") while $2"
  fi
}
if bat_moving 08a-ball; then
  key alt
  still 08b-alt "a lone Alt has selected the menu bar"
  key Down
  still 08c-menu "a menu is open"
  # Back from the menu to the bar; the bar's keyboard mode ends as the
  # window loses the focus.
  key Escape
  xmessage -geometry +1100+950 "anderes Fenster" >/dev/null 2>&1 &
  OTHER_PID=$!
  OTHER=$(find_window '^xmessage$' 10)
  if [ -n "$OTHER" ]; then
    focus "$OTHER"
    still 08d-focus "another window has the focus"
  else
    fail "the other window did not appear"
  fi
  kill "$OTHER_PID" 2>/dev/null
  wait "$OTHER_PID" 2>/dev/null
  focus "$MAIN"
  if [ -z "$(find_window 'Beenden \?!' 1)" ]; then pass "no key of the checks reached the game"; else
    fail "a key of the checks asked to quit"
  fi
else
  fail "no ball came to the computer before the checks of its gate"
fi

# The person lets every ball pass: GAME OVER, its big letters across the
# field. Three places of its text must be dark at once: a dark obstacle (at
# most 80 wide, two of them at Schwer) can cover one of these places, not all.
game_over() {
  local x
  for x in 40 220 600; do
    [ "$(dark "$1" $((CX + x)) $((CY + 250)) 80 60)" -gt 600 ] || return 1
  done
}
focus "$MAIN"
key ctrl+c
over="" deadline=$((SECONDS + 210))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 1
  kill -0 "$GAME_PID" 2>/dev/null || break
  F=$(shot 09-game-over)
  game_over "$F" && over=1 && break
done
if [ -n "$over" ]; then pass "the match ran to GAME OVER"; else fail "no GAME OVER within 210 s at Schwer"; fi

# After GAME OVER nothing moves but the bats, which still answer: the
# person's bat to every key and button, while the computer's stays put. The
# pointer moves where the field is bare: over an obstacle or the GAME OVER
# label the moves are theirs, not the field's.
free_x() { # FILE Y0 Y1: a column of the field that is white from Y0 to Y1
  local x
  for x in 100 160 220 280 460 520 580 640; do
    region "$1" $((CX + x)) $((CY + $2)) 1 $(($3 - $2 + 1)) |
      awk '$3 != 255 || $4 != 255 || $5 != 255 { bad = 1 } END { exit bad }' && echo "$x" && return
  done
  echo 300
}
# drag BUTTON Y FILE: the pointer, that button held, to height Y of the window.
drag() {
  local mx
  mx=$(free_x "$3" $(($2 - 12)) $(($2 + 2)))
  timeout 5 xdotool mousemove --sync $((CX + mx)) $((CY + $2 - 10)) mousedown "$1" \
    mousemove $((CX + mx + 1)) $((CY + $2 - 5)) mousemove $((CX + mx)) $((CY + $2))
}
# The bat's top stands 88 above the pointer (the field's height in the window
# is the bat's top); its fill starts inside a pen two pixels wide. Below the
# letters of GAME OVER first, where the keys then move it; above its box for
# the other button.
F=$(shot 10-after)
R0=$(right_top "$F")
drag 1 468 "$F"
F=$(shot 11-left-button)
timeout 5 xdotool mouseup 1
L0=$(left_top "$F")
if [ "$L0" = $((CY + 468 - 88 + 2)) ]; then pass "the left mouse button moves the left bat"; else
  fail "the left mouse button put the left bat at $L0, not $((CY + 468 - 88 + 2))"
fi
check_left() { # WHAT EXPECTED-DELTA: after the input, the left bat moved by that much
  local f l
  f=$(shot "$3")
  l=$(left_top "$f")
  if [ $((l - L0)) -eq "$2" ]; then pass "$1 moves the left bat by $2"; else fail "$1 moved the left bat by $((l - L0)), not $2"; fi
  L0=$l
}
key s
check_left "S" 15 12-s
key Down
check_left "Down" 15 13-down
key w
check_left "W" -15 14-w
key Up
check_left "Up" -15 15-up
drag 3 200 "$F"
F=$(shot 16-right-button)
timeout 5 xdotool mouseup 3
if [ "$(left_top "$F")" = $((CY + 200 - 88 + 2)) ]; then pass "the right mouse button moves the left bat"; else
  fail "the right mouse button put the left bat at $(left_top "$F"), not $((CY + 200 - 88 + 2))"
fi
if [ "$(right_top "$F")" = "$R0" ]; then pass "the computer's bat stayed put"; else
  fail "the computer's bat moved from $R0 to $(right_top "$F") under the person's keys and buttons"
fi

focus "$MAIN"
key ctrl+alt+b
wait_for_exit 10
if [ "$RC" = 0 ]; then pass "the game ended with exit code 0"; else fail "the game ended with $RC"; fi
finish " against the computer"

#!/usr/bin/env bash
# Runs the built game on a private X server and plays it with real key and
# mouse events: name dialog, window title and place, countdown, playfield,
# ball, left bat, pause, the menu bar's keyboard mode, quit question and the
# end by Ctrl+Alt+B. There is no window manager to hand the keys on, and
# nothing clicks into the main window or sets the focus: after each dialog
# the game has to take the keys back itself. Then
# openbox.sh runs it once more under a window manager on an X server of its
# own, with its screenshots in the folder's openbox/.
#
#   realwindow.sh <path to wexa> <folder for the screenshots>
#
# Every wait is bounded. A run takes about 30 s on its own; on a busy machine
# the retries may stretch it, but after 100 s no wait begins any more and the
# game itself is stopped at 120 s. The run under openbox adds about 10 s and
# stops its game at 60 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the screenshots}
HERE=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=lib.sh
source "$HERE/lib.sh"

T_SCRIPT=$(now)
need Xvfb xdotool convert import xwd timeout

# --- a private X server --------------------------------------------------
start_display

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

timeout 120 "$WEXA" >"$TMP/game.log" 2>&1 &
GAME_PID=$!

# --- pixel helpers -------------------------------------------------------
# capture NAME: grabs the screen (a raw dump: quick even on a busy machine);
# topng NAME: turns it into a PNG in the screenshot folder and prints its file.
capture() { timeout 10 xwd -root -silent >"$TMP/$1.xwd"; }
topng() {
  convert "xwd:$TMP/$1.xwd" "png:$OUT/$1.png" && rm -f "$TMP/$1.xwd"
  echo "$OUT/$1.png"
}
shot() {
  capture "$1"
  topng "$1"
}
# shot_composed (from lib.sh) takes the screen window by window; a dialog on
# another visual than the root's comes out black in the raw dump.
# sleep_until T S: sleeps until S seconds after T.
sleep_until() { sleep "$(awk -v t="$1" -v s="$2" -v n="$(now)" 'BEGIN { d = t + s - n; print (d > 0 ? d : 0) }')"; }
# between A X B: A <= X <= B for decimals.
between() { awk -v a="$1" -v x="$2" -v b="$3" 'BEGIN { exit !(a <= x && x <= b) }'; }
is_red() { local p; read -r -a p <<<"$1"; [ "${p[0]}" -ge 200 ] && [ "${p[1]}" -le 60 ] && [ "${p[2]}" -le 60 ]; }
is_white() { local p; read -r -a p <<<"$1"; [ "${p[0]}" -ge 245 ] && [ "${p[1]}" -ge 245 ] && [ "${p[2]}" -ge 245 ]; }

# ball FILE: "x y" of the box of sky-blue ball pixels on the playfield, or
# "-1 -1" when there is no ball-sized one.
ball() {
  local box
  box=$(convert "$1" -crop "768x448+$CX+$((CY + 88))" +repage -fill black +opaque "rgb(166,202,240)" -format '%@' info: 2>/dev/null)
  awk -v b="$box" 'BEGIN { n = split(b, v, /[x+]/)
    if (n == 4 && v[1] >= 15 && v[1] <= 30 && v[2] >= 15 && v[2] <= 30) print v[3], v[4]; else print "-1 -1" }'
}
# ball_moves NAME [far]: waits up to about twenty seconds for two screenshots,
# half a second apart, that show the ball a short way apart; with "far", gone
# straight along a diagonal (not jumped to a new start) and the second time
# at least 230 px from the bat it runs towards. The second screenshot is left
# in LAST_SHOT. Nobody guards the bats: a missed ball begins a new countdown,
# the ball jumps to its new start and stands there for five seconds, and keys
# that need play do nothing. So far from a bat, play goes on for at least
# three and a half seconds.
LAST_SHOT=""
ball_moves() {
  local t0 a b x1 y1 x2 y2 try=0 far=0
  [ "${2:-}" = far ] && far=1
  t0=$(now)
  while :; do
    try=$((try + 1))
    a=$(shot "$1-$try-a")
    sleep 0.5
    b=$(shot "$1-$try-b")
    LAST_SHOT=$b
    read -r x1 y1 <<<"$(ball "$a")"
    read -r x2 y2 <<<"$(ball "$b")"
    log "ball at ($x1, $y1) then ($x2, $y2)"
    # The ball's face meets the left bat at x 40 and the right one at 678.
    if [ "$x1" -ge 0 ] && [ "$x2" -ge 0 ] && awk -v x="$x2" -v a=$((x2 - x1)) -v b=$((y2 - y1)) -v need="$far" \
      'BEGIN { far = (a > 0 && x <= 678 - 230) || (a < 0 && x >= 40 + 230)
        a = a < 0 ? -a : a; b = b < 0 ? -b : b; m = a > b ? a : b
        exit !(m > 0 && m < 200 && (!need || (far && a - b <= 2 && b - a <= 2))) }'; then
      return 0
    fi
    between 0 "$(since "$t0")" 16 && between 0 "$(since "$T_SCRIPT")" 100 || return 1
  done
}

click_at() { timeout 5 xdotool mousemove --sync "$1" "$2" click 1; }

# left_bat_keys NAME: the left player's keys move the bat in play: W while
# there is room above it, else S; sets KEYED to the key. Tried up to three
# times, since a missed ball may have begun a countdown, in which bats stand.
KEYED=""
left_bat_keys() {
  local attempt b0 b1 k file
  for attempt in 1 2 3; do
    ball_moves "$1-$attempt-before" far
    b0=$(topmost "$LAST_SHOT" $((CX + 20)) $((CY + 88)) 448 255 255 0)
    k=w
    if [ "$b0" -ge 0 ] && [ "$b0" -lt $((CY + 98 + 45)) ]; then k=s; fi
    key $k $k $k
    sleep 0.3
    file=$(shot "$1-$attempt-after-$k")
    b1=$(topmost "$file" $((CX + 20)) $((CY + 88)) 448 255 255 0)
    log "left bat top at $b0, after $k x3 at $b1"
    KEYED=$k
    if [ "$b0" -ge 0 ] && [ "$b1" -ge 0 ] && { { [ $k = w ] && [ "$b1" -lt "$b0" ]; } || { [ $k = s ] && [ "$b1" -gt "$b0" ]; }; }; then
      return 0
    fi
  done
  return 1
}

# --- the name dialog -----------------------------------------------------
DLG=$(find_window 'Spielername' 15)
[ -n "$DLG" ] || die "the name dialog did not appear"
pass "name dialog shown"
eval "$(geometry "$DLG")"
DX=$X DY=$Y
# A German keyboard has the ü on a key of its own; without it xdotool maps a
# spare key to ü for the moment of the press, and under load the game can
# read that key after the map has changed back, so the letter is lost.
setxkbmap de
LC_ALL=C.UTF-8 timeout 10 xdotool type --delay 80 'Jürgen'
sleep 0.3
shot 01-name-dialog >/dev/null
click_at $((DX + 24 + 64)) $((DY + 176 + 24))

# --- the main window -----------------------------------------------------
MAIN=$(find_window '^W E X A - Das Spiel$' 15)
[ -n "$MAIN" ] || die "the main window did not appear after Ok"
eval "$(geometry "$MAIN")"
WX=$X WY=$Y
if [ "$WX" = 150 ] && [ "$WY" = 50 ]; then pass "main window at (150, 50)"; else fail "main window at ($WX, $WY), not (150, 50)"; fi
if [ -n "$(timeout 2 xdotool search --onlyvisible --name 'Spielername' 2>/dev/null)" ]; then
  fail "the name dialog is still open"
fi
sleep 0.3
shot 02-idle >/dev/null

# --- start: playfield and countdown --------------------------------------
# Ctrl+S is the first key after the name dialog, with no click in between.
# "3" stands from one to two seconds after Start; play begins at five.
# Screenshots are slow on a busy machine, so a capture that missed that
# second is tried again with a new round (Ctrl+S during play starts one).
FIELD="" THREE="" T_START=""
for attempt in 1 2 3; do
  key ctrl+s
  T_START=$(now)
  if [ -z "$FIELD" ]; then
    sleep 0.3
    FIELD=$(shot 03-playfield)
  fi
  sleep_until "$T_START" 1.05
  T_A=$(since "$T_START")
  capture 04-countdown-3
  T_B=$(since "$T_START")
  THREE=$(topng 04-countdown-3)
  if between 1.0 "$T_A" 2.0 && between 1.0 "$T_B" 2.0; then break; fi
  log "countdown capture from $T_A s to $T_B s after Start; trying again"
  THREE=""
  sleep_until "$T_START" 5.3
done

# The playfield's red frame begins at client row 88; its first red row tells
# where the client area starts under the menu bar.
RED_Y=$(topmost "$FIELD" $((WX + 1 + 200)) "$WY" 200 255 0 0)
if [ "$RED_Y" -lt 0 ]; then
  fail "no red frame on the playfield after Ctrl+S"
  CX=$((WX + 1)) CY=$((WY + 1 + 22))
else
  CX=$((WX + 1)) CY=$((RED_Y - 88))
  log "client area at ($CX, $CY): menu bar $((CY - WY - 1)) px"
  pass "red frame drawn"
fi
NAME_RED=$(region "$FIELD" $((CX + 339)) "$CY" 150 22 | awk '$3 > 200 && $4 < 60 && $5 < 60 { n++ } END { print n + 0 }')
if [ "$NAME_RED" -gt 150 ]; then pass "player name shown in red ($NAME_RED px)"; else fail "player name missing or cut short ($NAME_RED red px)"; fi
# The circle's inside (image 335..435 x 177..277, client y + 88) is white
# except for the centre line; the ball may cover one of the probes.
WHITE=0
for p in "355 315" "415 315" "375 280" "395 350"; do
  read -r px py <<<"$p"
  is_white "$(pixel "$FIELD" $((CX + px)) $((CY + py)))" && WHITE=$((WHITE + 1))
done
if [ "$WHITE" -ge 3 ]; then pass "circle inside is white"; else fail "circle inside not white ($WHITE of 4 probes)"; fi
if is_red "$(pixel "$FIELD" $((CX + 385)) $((CY + 88 + 120)))"; then pass "centre line red"; else fail "centre line not red"; fi

if [ -z "$THREE" ]; then
  fail "no screenshot within the second of the countdown '3'"
else
  # The digit stands at client (353, 225); "GO!!!" would also fill the
  # columns left of it, where the "G" stands.
  DARK3=$(dark "$THREE" $((CX + 353)) $((CY + 225)) 70 155)
  DARK0=$(dark "$FIELD" $((CX + 353)) $((CY + 225)) 70 155)
  DARKG=$(dark "$THREE" $((CX + 285)) $((CY + 240)) 60 130)
  if [ "$DARK3" -gt $((DARK0 + 400)) ] && [ "$DARKG" -lt 300 ]; then
    pass "countdown '3' shown ($DARK3 dark px)"
  else
    fail "no countdown '3' ($DARK3 dark px, $DARK0 before, $DARKG left of it)"
  fi
fi

# --- play: the ball moves ------------------------------------------------
sleep_until "$T_START" 5.3
if ball_moves 05-ball; then pass "ball moves"; else fail "ball does not move"; fi

# --- the left bat on W ---------------------------------------------------
# Bats and the pause key answer only in play, so each check begins with the
# ball seen moving.
if left_bat_keys 06-left-bat; then pass "left bat moves on $KEYED"; else fail "left bat did not move on $KEYED"; fi

# --- pause ---------------------------------------------------------------
PAUSE_AREA=("$CX" "$CY" 550 173)
PAUSED=0
for attempt in 1 2 3; do
  ball_moves "08-before-pause-$attempt" far
  D_PLAY=$(dark "$LAST_SHOT" "${PAUSE_AREA[@]}")
  key p
  sleep 0.4
  P1=$(shot "09-paused-$attempt")
  D_PAUSE=$(dark "$P1" "${PAUSE_AREA[@]}")
  if [ "$D_PAUSE" -gt $((D_PLAY + 1000)) ]; then PAUSED=1 && break; fi
  log "no 'P A U S E' yet ($D_PAUSE dark px, $D_PLAY before)"
done
if [ "$PAUSED" = 1 ]; then
  pass "'P A U S E' shown ($D_PAUSE dark px)"
  # A paused game has no timer running, so nothing can begin a countdown.
  key p
  sleep 0.4
  P2=$(shot 10-resumed)
  D_RESUMED=$(dark "$P2" "${PAUSE_AREA[@]}")
  if [ "$D_RESUMED" -lt $((D_PLAY + 300)) ]; then pass "'P A U S E' gone again"; else fail "'P A U S E' still shown ($D_RESUMED dark px)"; fi
else
  fail "no 'P A U S E' on P"
fi

# --- a gamepad (skipped where no virtual pad can be plugged in) -----------
source "$HERE/gamepad_step.sh"
gamepad_step

# --- a lone Alt: the menu bar's keyboard mode ----------------------------
# The bar's first item is drawn highlighted while the mode lasts, and the
# keys belong to the menu: Esc only leaves the mode.
BAR=("$WX" "$WY" 770 $((CY - WY)))
key alt
sleep 0.4
ALT_SHOT=$(shot 18-alt)
LIT=$(lit "$ALT_SHOT" "${BAR[@]}")
if [ "$LIT" -gt 300 ]; then pass "a lone Alt shows the menu bar's keyboard mode ($LIT highlighted px)"; else fail "no highlighted menu item after a lone Alt ($LIT px)"; fi
key Escape
if [ -z "$(find_window 'Beenden \?!' 2)" ]; then pass "Esc leaves the keyboard mode without the quit question"; else fail "Esc in the keyboard mode opened the quit question"; fi
LIT=$(lit "$(shot 19-alt-left)" "${BAR[@]}")
if [ "$LIT" -lt 50 ]; then pass "the highlight is gone with the mode"; else fail "still $LIT highlighted px after Esc"; fi

# --- the quit question ---------------------------------------------------
key Escape
QUIT=$(find_window 'Beenden \?!' 10)
if [ -z "$QUIT" ]; then
  fail "no quit question on Esc"
else
  pass "quit question shown"
  sleep 0.3
  shot_composed 20-quit-question >/dev/null
  eval "$(geometry "$QUIT")"
  click_at $((X + 304 + 64)) $((Y + 72 + 24))
  GONE=0
  for _ in $(seq 20); do
    [ -z "$(timeout 2 xdotool search --onlyvisible --name 'Beenden \?!' 2>/dev/null)" ] && GONE=1 && break
    sleep 0.2
  done
  if [ "$GONE" = 1 ]; then pass "'Nein' closes the question"; else fail "'Nein' left the question open"; fi
fi
if kill -0 "$GAME_PID" 2>/dev/null; then pass "game still runs"; else fail "game ended after 'Nein'"; fi
# The first keys since 'Nein', with no click and no focus call in between.
if left_bat_keys 21-after-nein; then
  pass "$KEYED moves the left bat right after 'Nein'"
else
  fail "$KEYED did not move the left bat after 'Nein'"
fi

# --- the end -------------------------------------------------------------
key ctrl+alt+b
wait_for_exit 5
if [ "$RC" = 0 ]; then pass "Ctrl+Alt+B ends the game with exit code 0"; else fail "Ctrl+Alt+B: exit code $RC"; fi

# --- the same game under a window manager --------------------------------
bash "$HERE/openbox.sh" "$WEXA" "$OUT/openbox" || fail "under openbox: see $OUT/openbox/log.txt"

finish ""

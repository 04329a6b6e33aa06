#!/usr/bin/env bash
# The match log with the built program in a real window: a replay that parts
# from its log says so in its title and ends with exit code 1; a recording
# ended by SIGTERM keeps its end, also while its start-up name dialog is
# open; a recording that meets a file size limit
# tells the player, the game goes on, and the rounds before it check out.
#
#   match_log.sh <path to wexa> <kept matches> <folder for the screenshots>
#
# Every wait is bounded; a run takes about 30 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
MATCHES=${2:?folder of the kept matches}
OUT=${3:?folder for the screenshots}
HERE=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=lib.sh
source "$HERE/lib.sh"

need Xvfb xdotool import convert timeout
start_display
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

focus() { timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || timeout 5 xdotool windowfocus "$1"; sleep 0.2; }

# name_and_start: answers the name question and starts a round.
name_and_start() {
  local dlg main
  dlg=$(find_window 'Spielername' 20)
  [ -n "$dlg" ] || die "the name dialog did not appear"
  focus "$dlg"
  timeout 10 xdotool type --delay 60 'Ada'
  key Tab Return
  main=$(find_window '^W E X A - Das Spiel$' 15)
  [ -n "$main" ] || die "the main window did not appear"
  focus "$main"
  key ctrl+s
}

# --- a replay that parts from its log --------------------------------------
timeout 60 "$WEXA" --replay "$MATCHES/abweichend/punkte.wexalog" --speed 8 >"$TMP/game.log" 2>&1 &
GAME_PID=$!
MAIN=$(find_window 'Wiedergabe weicht ab' 40)
if [ -n "$MAIN" ]; then
  pass "the replay names the difference in its title"
  sleep 0.3
  shot_composed 01-replay-diverged >/dev/null
  focus "$MAIN"
  key Escape
  if [ -n "$(find_window 'Beenden \?!' 10)" ]; then key Return; else fail "no quit question on Esc"; fi
else
  fail "the replay that parts from its log never says so"
fi
wait_for_exit 10
if [ "$RC" = 1 ]; then pass "it ends with exit code 1"; else fail "exit code $RC, not 1"; fi
if grep -q 'weicht ab bei Tick [0-9]* ([^)]*): Spielstand weicht ab (Aufnahme/Wiedergabe): points.left' "$TMP/game.log"; then
  pass "standard error names the tick and the field"
else
  fail "standard error: $(cat "$TMP/game.log")"
fi

# --- a recording ended by SIGTERM ----------------------------------------
timeout 60 "$WEXA" --record "$TMP/term.wexalog" >"$TMP/game.log" 2>&1 &
GAME_PID=$!
name_and_start
sleep 1
kill -TERM "$GAME_PID"
wait_for_exit 10
if [ "$RC" = 0 ]; then pass "SIGTERM closes the window as Beenden does"; else fail "SIGTERM: exit code $RC"; fi
CHECK=$(timeout 20 "$WEXA" --verify "$TMP/term.wexalog" 2>&1)
if [[ $CHECK == *"stimmt: "* && $CHECK != *"ohne Ende"* ]]; then
  pass "the log ended by SIGTERM has its end: $CHECK"
else
  fail "the log ended by SIGTERM: $CHECK"
fi

# --- SIGTERM while the start-up name dialog is open ------------------------
timeout 60 "$WEXA" --record "$TMP/early.wexalog" >"$TMP/game.log" 2>&1 &
GAME_PID=$!
[ -n "$(find_window 'Spielername' 20)" ] || die "the name dialog did not appear"
kill -TERM "$GAME_PID"
wait_for_exit 10
if [ "$RC" = 143 ]; then pass "SIGTERM in the name dialog ends the program as the signal asks"; else fail "SIGTERM in the name dialog: exit code $RC"; fi
CHECK=$(timeout 20 "$WEXA" --verify "$TMP/early.wexalog" 2>&1)
if [[ $CHECK == *"stimmt: "*"enthält keine Partie"* && $CHECK != *"ohne Ende"* ]]; then
  pass "the log ended in the name dialog has its end and says it holds no match: $CHECK"
else
  fail "the log ended in the name dialog: $CHECK"
fi

# --- a recording that meets a file size limit ----------------------------
(
  ulimit -f 1
  exec timeout 60 "$WEXA" --record "$TMP/voll.wexalog"
) >"$TMP/game.log" 2>&1 &
GAME_PID=$!
name_and_start
sleep 1
# A long name: it goes into the next round start's block, which is more than
# the limit lets through. A miss starts the next round within seconds.
key ctrl+n
DLG=$(find_window 'Spielername' 10)
[ -n "$DLG" ] || die "no name dialog on Ctrl+N"
focus "$DLG"
timeout 30 xdotool key --delay 2 --repeat 1500 a
key Tab Return
key ctrl+s
for _ in $(seq 200); do
  grep -q 'die Aufnahme bricht ab' "$TMP/game.log" && break
  sleep 0.1
done
shot_composed 02-recording-stopped >/dev/null
if grep -q '^wexa: „[^“]*“: die Aufnahme bricht ab: die Datei darf nicht größer werden' "$TMP/game.log"; then
  pass "the recording stops with a German reason"
else
  fail "no German reason on standard error: $(cat "$TMP/game.log")"
fi
if kill -0 "$GAME_PID" 2>/dev/null; then pass "the game goes on"; else fail "the game ended with the recording"; fi
key ctrl+alt+b
wait_for_exit 10
if [ "$RC" = 0 ]; then pass "Ctrl+Alt+B ends it with exit code 0"; else fail "Ctrl+Alt+B: exit code $RC"; fi
CHECK=$(timeout 20 "$WEXA" --verify "$TMP/voll.wexalog" 2>&1)
if [[ $CHECK == *"stimmt: "*"(Aufzeichnung ohne Ende)"* ]]; then
  pass "the rounds before the limit check out: $CHECK"
else
  fail "the log cut by the limit: $CHECK"
fi

finish ""

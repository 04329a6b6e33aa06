#!/usr/bin/env bash
# Two spectators of a network match, on four private X servers under a
# window manager, in a network of the test's own: a host and a joiner play;
# a third program opens "Netzwerkspiel beitreten …" from Extras, finds the
# match listed as running, and watches it with "Zuschauen"; a fourth
# watches with --watch from the command line. When the match ends, both
# spectators' kept logs pass the check and end in the host's checked state.
#
#   watch.sh <path to wexa> <folder for the screenshots>
#
# Every wait is bounded; a run takes about 40 s.
set -uo pipefail
WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the screenshots}
# The host announces its match: only in a network of the test's own.
# shellcheck source=private_net.sh
source "$(dirname "${BASH_SOURCE[0]}")/private_net.sh" "$0" "$@"
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need Xvfb openbox xdotool xprop import timeout
# The two players, the spectator from the list, the one from the command line.
for who in HOST JOIN LIST CLI; do desktop "${who}_DISPLAY"; done
export XDG_CONFIG_HOME="$TMP/config" XDG_STATE_HOME="$TMP/state"
PORT=$((40000 + RANDOM % 20000))

# shot DISPLAY NAME: a screenshot of one display; prints its file.
shot() {
  on "$1" timeout 10 import -silent -window root "png:$OUT/$2.png"
  echo "$OUT/$2.png"
}
# main DISPLAY PATTERN SECONDS: the visible window whose title matches.
main() { on "$1" timeout "$3" xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -n1; }

start "$HOST_DISPLAY" Anna --host "$PORT" --record "$TMP/host.wexalog"
[ -n "$(main "$HOST_DISPLAY" '^Netzwerkspiel$' 15)" ] || die "no waiting window at the host"
start "$JOIN_DISPLAY" Bernd --join "127.0.0.1:$PORT" --record "$TMP/join.wexalog"
HOST_MAIN=$(main "$HOST_DISPLAY" '^W E X A - Das Spiel$' 20)
JOIN_MAIN=$(main "$JOIN_DISPLAY" '^W E X A - Das Spiel$' 20)
if [ -z "$HOST_MAIN" ] || [ -z "$JOIN_MAIN" ]; then die "host and joiner did not both reach their main windows"; fi
pass "host and joiner play over loopback"
on "$JOIN_DISPLAY" timeout 5 xdotool windowactivate --sync "$JOIN_MAIN" 2>/dev/null
on "$JOIN_DISPLAY" timeout 5 xdotool key ctrl+s

# The third comes to the join question from Extras, as a new user would.
XDG_STATE_HOME="$TMP/list-state" open_game "$LIST_DISPLAY" Carla
extras "$LIST_DISPLAY" 4
LIST=$(main "$LIST_DISPLAY" '^Netzwerkspiel beitreten$' 15)
[ -n "$LIST" ] || die "no join question at the third program"
# The running match announces itself once a second.
sleep 3
shot "$LIST_DISPLAY" 01-list-running >/dev/null
# The first row, then "Zuschauen" by its letter.
on "$LIST_DISPLAY" timeout 5 xdotool mousemove --window "$LIST" 120 52 click 1
on "$LIST_DISPLAY" timeout 5 xdotool key alt+z
LIST_MAIN=$(main "$LIST_DISPLAY" '^W E X A - Das Spiel – Anna gegen Bernd \(Zuschauer' 15)
if [ -n "$LIST_MAIN" ]; then
  pass "the join question listed the match as running, and Zuschauen (Alt+Z) follows it"
else
  shot "$LIST_DISPLAY" 00-list-stuck >/dev/null
  die "the third program does not watch after Zuschauen"
fi

# The fourth from the command line, without a name.
DISPLAY=$CLI_DISPLAY XDG_STATE_HOME="$TMP/cli-state" "$WEXA" --watch "127.0.0.1:$PORT" >>"$TMP/cli.log" 2>&1 &
GAME_PID="$GAME_PID $!"
CLI_PID=$!
CLI_MAIN=$(main "$CLI_DISPLAY" '^W E X A - Das Spiel – Anna gegen Bernd \(Zuschauer' 20)
if [ -n "$CLI_MAIN" ]; then pass "--watch follows the same match"; else die "--watch shows no spectator's window"; fi

# Both players at the keys for a few seconds while the two watch.
on "$HOST_DISPLAY" timeout 5 xdotool windowactivate --sync "$HOST_MAIN" 2>/dev/null
on "$HOST_DISPLAY" timeout 20 xdotool key --delay 125 w w s s w w s s w w s s w w s s &
keys=$!
on "$JOIN_DISPLAY" timeout 20 xdotool key --delay 125 Up Up Down Down Up Up Down Down Up Up Down Down
wait "$keys"
sleep 2
shot "$LIST_DISPLAY" 02-spectator-from-list >/dev/null
shot "$CLI_DISPLAY" 02-spectator-from-command-line >/dev/null
shot "$HOST_DISPLAY" 02-host >/dev/null

# The joiner closes its window: the match ends for everyone.
on "$JOIN_DISPLAY" timeout 5 xdotool key alt+F4
[ -n "$(main "$HOST_DISPLAY" '^Netzwerkspiel$' 10)" ] || fail "no message at the host"
on "$HOST_DISPLAY" timeout 5 xdotool key Return
# Each spectator says where it kept what came.
kept() {
  local f
  for _ in $(seq 100); do
    f=$(sed -n 's/.*Aufzeichnung: „\(.*\)“$/\1/p' "$1" | tail -n1)
    [ -n "$f" ] && [ -e "$f" ] && echo "$f" && return
    sleep 0.1
  done
}
LIST_LOG=$(kept "$TMP/game.log")
CLI_LOG=$(kept "$TMP/cli.log")
shot "$LIST_DISPLAY" 03-spectator-ended >/dev/null
[ -n "$LIST_LOG" ] || fail "the spectator from the list kept no log"
[ -n "$CLI_LOG" ] || fail "the spectator from the command line kept no log"

on "$HOST_DISPLAY" timeout 5 xdotool windowactivate --sync "$HOST_MAIN" 2>/dev/null
on "$HOST_DISPLAY" timeout 5 xdotool key ctrl+alt+b
for pid in $GAME_PID; do
  [ "$pid" = "$CLI_PID" ] && continue
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
# checked FILE: the state the check ends in, without the file's name and
# the check's time.
checked() { XDG_RUNTIME_DIR="$TMP" timeout 60 "$WEXA" --verify "$1" 2>&1 | sed 's/.*stimmt: //; s/, geprüft in .*//'; }
HOST_STATE=$(checked "$TMP/host.wexalog")
log "the host's log: $HOST_STATE"
for spectator in "$LIST_LOG" "$CLI_LOG"; do
  [ -n "$spectator" ] || continue
  cp "$spectator" "$OUT/"
  if ! out=$(XDG_RUNTIME_DIR="$TMP" timeout 60 "$WEXA" --verify "$spectator" 2>&1); then
    fail "a spectator's log fails the check: $out"
  elif [ "$(checked "$spectator")" = "$HOST_STATE" ]; then
    pass "a spectator's log passes the check in the host's state: $out"
  else
    fail "a spectator's log ends elsewhere than the host's: $out"
  fi
done
cp "$TMP/host.wexalog" "$OUT/" 2>/dev/null
finish " of watching"

#!/usr/bin/env bash
# Two programs on two private X servers, each under a window manager, joined
# over loopback as two players at two machines would be: W at the host moves
# the left bat on both screens, the arrows at the joiner the right bat on
# both, and closing the joiner's window gives the host its message. Each side
# records its match, and both logs pass the check.
#
#   network.sh <path to wexa> <folder for the screenshots> [HOST [RELAY]]
#
# HOST is where the joiner finds the host: 127.0.0.1 unless given; [::1]
# joins over IPv6 through the bridges; "internet" joins by the code the
# host shows, through a rendezvous broker and ICE; "lab:NAT1:NAT2[:OPTION[:drop-relay]]"
# the same with host and joiner in two homes behind routers with that NAT
# (cone, symmetric, fullcone, blocked), OPTION given to the host (--turn-tcp,
# --relay-only), and with a fifth field "drop-relay" the relay taken away
# mid-match, or "watch" a spectator by the code in the joiner's home, through
# the relay as well. RELAY is the delaying relay program:
# given, the joiner reaches the host through it, 65 ms each way with 2 % of
# the datagrams lost and up to 10 ms of jitter, as a player far away would.
#
# Every wait is bounded; a run takes about 30 s.
set -uo pipefail
# A hosting game announces itself: only in a network of the test's own.
# shellcheck source=private_net.sh
source "$(dirname "${BASH_SOURCE[0]}")/private_net.sh" "$0" "$@"

WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the screenshots}
JOIN_AT=${3:-127.0.0.1}
RELAY=${4:-}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if [ "$JOIN_AT" = "[::1]" ] && ! grep -q '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null; then
  log "SKIP: this machine has no IPv6 loopback"
  exit 77
fi

need Xvfb openbox xdotool xprop convert import timeout
desktop HOST_DISPLAY
desktop JOIN_DISPLAY
log "host on $HOST_DISPLAY, joiner on $JOIN_DISPLAY"
SPECT_DISPLAY=""
SPECT_PID=""
# The spectator's program and its options, set where the players' are.
SPECT_WEXA=$WEXA
SPECT_OPTIONS=""
if [ "$JOIN_AT" = internet ] || [[ $JOIN_AT == lab:*:watch ]]; then
  desktop SPECT_DISPLAY
  log "spectator on $SPECT_DISPLAY"
fi

# internet_by_code: the host opens a game on the internet and the joiner
# types the code its window shows.
internet_by_code() {
  internet_lab "$((PORT + 2))"
  by_code "$WEXA" "$WEXA" "" ""
}

# by_code HOST-PROGRAM JOIN-PROGRAM HOST-OPTIONS JOIN-OPTIONS: the host
# opens its game on the internet, the joiner takes the code from the
# clipboard after "Kopieren" and joins with it.
by_code() {
  local program=$WEXA
  WEXA=$1
  # shellcheck disable=SC2086
  start "$HOST_DISPLAY" Anna --internet-host $3 --record "$TMP/host.wexalog"
  shown_code "$HOST_DISPLAY"
  WEXA=$2
  # shellcheck disable=SC2086
  start "$JOIN_DISPLAY" Bernd --internet-join "$CODE" $4 --record "$TMP/join.wexalog"
  WEXA=$program
}

# through_lab NAT1 NAT2 [HOST-OPTION [drop-relay]]: the same by code, but the two programs
# sit in two homes behind two routers of the lab (tests/lab/nat_lab.sh, NAT
# as it names them) with mosquitto and coturn on its make-believe internet,
# STUN and TURN both asked; a relay account made for this run only.
through_lab() {
  need mosquitto turnserver nft nsenter xclip
  local lab labdir=$TMP/lab
  lab=$(dirname "${BASH_SOURCE[0]}")/../lab
  bash "$lab/nat_lab.sh" up "$labdir" >"$TMP/lab.log" 2>&1 || { log "SKIP: the lab's namespaces could not be made"; exit 77; }
  HELPER_PID="$HELPER_PID $(cat "$labdir"/*.pid | tr '\n' ' ')"
  bash "$lab/nat_lab.sh" nat "$labdir" gw1 "$1" && bash "$lab/nat_lab.sh" nat "$labdir" gw2 "$2" || die "the routers took no NAT"
  # Benchmarks: the joiner's home as far away as WEXA_BENCH_DELAY_MS each way.
  if [ -n "${WEXA_BENCH_DELAY_MS:-}" ]; then
    need vde_switch wirefilter
    bash "$lab/nat_lab.sh" delay "$labdir" home2 "$WEXA_BENCH_DELAY_MS" || die "no delay on the joiner's link"
    # The switches and the wire end with the run, as the namespaces do.
    HELPER_PID="$HELPER_PID $(cat "$labdir"/*.vpid | tr '\n' ' ')"
  fi
  inside() { local n=$1; shift; nsenter --net="/proc/$(cat "$labdir/$n.pid")/ns/net" "$@"; }
  printf 'listener 1883 203.0.113.10\nallow_anonymous true\npersistence false\nlog_dest none\n' >"$TMP/mosquitto.conf"
  # nsenter becomes the server: its pid is the server's, for the clean-up.
  nsenter --net="/proc/$(cat "$labdir/internet.pid")/ns/net" mosquitto -c "$TMP/mosquitto.conf" >"$TMP/mosquitto.log" 2>&1 &
  HELPER_PID="$HELPER_PID $!"
  local secret
  secret=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
  (umask 077 && { cat "$lab/turnserver.conf"; echo "user=lab:$secret"; } >"$TMP/turnserver.conf" && echo "$secret" >"$TMP/turn-password")
  nsenter --net="/proc/$(cat "$labdir/internet.pid")/ns/net" turnserver -c "$TMP/turnserver.conf" --userdb "$TMP/turndb" >"$TMP/turn.log" 2>&1 &
  HELPER_PID="$HELPER_PID $!"
  [ "${4:-}" = drop-relay ] && DROP_RELAY=$!
  for _ in $(seq 100); do
    inside internet ss -Hlnt src 203.0.113.10:1883 | grep -q . && inside internet ss -Hlnu src 203.0.113.10:3478 | grep -q . &&
      inside internet ss -Hlnt src 203.0.113.10:3478 | grep -q . && break
    sleep 0.05
  done
  # Each program runs in its home; its X server stays reachable through
  # the socket's file, which no network namespace hides.
  local n
  for n in 1 2; do
    printf '#!/bin/sh\nexec nsenter --net=/proc/%s/ns/net %s "$@"\n' "$(cat "$labdir/home$n.pid")" "$WEXA" >"$TMP/in-home$n"
    chmod +x "$TMP/in-home$n"
  done
  mkdir -p "$TMP/config"
  export XDG_CONFIG_HOME=$TMP/config
  local servers="--broker 203.0.113.10:1883 --stun 203.0.113.10 --turn 203.0.113.10 --turn-user lab --turn-password-file $TMP/turn-password"
  log "host behind a $1 router, joiner behind a $2 router${3:+, the host with $3}"
  SPECT_WEXA=$TMP/in-home2
  SPECT_OPTIONS="$servers --relay-only"
  by_code "$TMP/in-home1" "$TMP/in-home2" "$servers ${3:-}" "$servers"
}

# The relay server's pid where the test takes it away mid-match.
DROP_RELAY=""
# A port of its own for this run, above the ones services use.
PORT=$((40000 + RANDOM % 20000))

if [ "$JOIN_AT" = internet ]; then
  internet_by_code
elif [[ $JOIN_AT == lab:* ]]; then
  IFS=: read -r _ nat1 nat2 host_option then <<<"$JOIN_AT"
  through_lab "$nat1" "$nat2" "$host_option" "$then"
else
  start "$HOST_DISPLAY" Anna --host "$PORT" --record "$TMP/host.wexalog"
  WAIT=$(on "$HOST_DISPLAY" timeout 15 xdotool search --sync --onlyvisible --name '^Netzwerkspiel$' 2>/dev/null | head -n1)
  if [ -n "$WAIT" ]; then pass "the host waits in its own window"; else fail "no waiting window at the host"; fi
  on "$HOST_DISPLAY" timeout 10 import -silent -window root "png:$OUT/01-host-waiting.png"

  JOIN_PORT=$PORT
  if [ -n "$RELAY" ]; then
    JOIN_PORT=$((PORT + 1))
    "$RELAY" --to "$PORT" --listen-port "$JOIN_PORT" --delay 65 --loss 0.02 --jitter 10 >"$TMP/relay.log" 2>&1 &
    HELPER_PID=$!
    for _ in $(seq 50); do grep -q listening "$TMP/relay.log" 2>/dev/null && break; sleep 0.1; done
    grep -q listening "$TMP/relay.log" || die "the relay did not start: $(cat "$TMP/relay.log")"
    log "the joiner reaches the host through the relay: 65 ms each way, 2 % lost, up to 10 ms jitter"
  fi
  start "$JOIN_DISPLAY" Bernd --join "$JOIN_AT:$JOIN_PORT" --record "$TMP/join.wexalog"
fi
HOST_MAIN=$(on "$HOST_DISPLAY" timeout 20 xdotool search --sync --onlyvisible --name '^W E X A - Das Spiel$' 2>/dev/null | head -n1)
JOIN_MAIN=$(on "$JOIN_DISPLAY" timeout 20 xdotool search --sync --onlyvisible --name '^W E X A - Das Spiel$' 2>/dev/null | head -n1)
if [ -z "$HOST_MAIN" ] || [ -z "$JOIN_MAIN" ]; then
  on "$HOST_DISPLAY" timeout 10 import -silent -window root "png:$OUT/00-host-stuck.png"
  on "$JOIN_DISPLAY" timeout 10 import -silent -window root "png:$OUT/00-join-stuck.png"
  sed 's/^/game: /' "$TMP/game.log" | tail -n 20
  die "the two programs did not both reach their main windows"
fi
if [ "$JOIN_AT" = internet ] || [[ $JOIN_AT == lab:* ]]; then pass "host and joiner joined by the code"; else pass "host and joiner joined over loopback ($JOIN_AT)"; fi
# Each main window takes its player's keys (focus after the waiting window
# is not what this test is about).
on "$HOST_DISPLAY" timeout 5 xdotool windowactivate --sync "$HOST_MAIN" 2>/dev/null
on "$JOIN_DISPLAY" timeout 5 xdotool windowactivate --sync "$JOIN_MAIN" 2>/dev/null

# shot WHICH NAME: a screenshot of one display.
shot() {
  local d=$HOST_DISPLAY
  [ "$1" = join ] && d=$JOIN_DISPLAY
  on "$d" timeout 10 import -silent -window root "png:$OUT/$2.png"
  echo "$OUT/$2.png"
}
# top FILE X0 W R G B: the topmost screen row with that colour in the strip.
top() {
  region "$1" "$2" 0 "$3" 1024 | awk -v r="$4" -v g="$5" -v b="$6" \
    '$3 == r && $4 == g && $5 == b && (min == "" || $2 < min) { min = $2 } END { print (min == "" ? -1 : min) }'
}
# The left bat is yellow, the right one light green; the main window stands at (150, 50).
left_bat() { top "$1" 150 40 255 255 0; }
right_bat() { top "$1" 860 60 192 220 192; }

# The bats move before the first round too, hidden until Start shows them:
# so the keys land while nothing else moves them, and the countdown after
# Start holds the picture still. Both bats stand level at first.
on "$HOST_DISPLAY" timeout 10 xdotool key --delay 60 w w w w w w
on "$JOIN_DISPLAY" timeout 10 xdotool key --delay 60 Down Down Down Down
sleep 0.5
on "$JOIN_DISPLAY" timeout 5 xdotool key ctrl+s
sleep 1
H=$(shot host 02-host-after-keys) J=$(shot join 02-join-after-keys)
LH=$(left_bat "$H") LJ=$(left_bat "$J") RH=$(right_bat "$H") RJ=$(right_bat "$J")
if [ "$LH" -gt 0 ] && [ "$RH" -gt 0 ]; then
  pass "Start at the joiner shows the bats on the host's screen"
else
  fail "no bats on the host's screen after Start at the joiner (left $LH, right $RH)"
fi
if [ "$LH" -gt 0 ] && [ "$LH" = "$LJ" ]; then
  pass "the left bat stands at the same place on both screens ($LH)"
else
  fail "the left bat stands at $LH on the host's screen and at $LJ on the joiner's"
fi
if [ "$RH" -gt 0 ] && [ "$RH" = "$RJ" ]; then
  pass "the right bat stands at the same place on both screens ($RH)"
else
  fail "the right bat stands at $RH on the host's screen and at $RJ on the joiner's"
fi
# W six times at the host: 90 px up; Down four times at the joiner: 60 px down.
if [ "$LH" -gt 0 ] && [ $((RH - LH)) = 150 ] && [ $((RJ - LJ)) = 150 ]; then
  pass "W at the host moved the left bat, the arrows at the joiner the right bat, on both screens"
else
  fail "the bats stand $((RH - LH)) px (host) and $((RJ - LJ)) px (joiner) apart, not 150"
fi

# watch_by_code: a third program watches the running match by the code; its
# window is the spectator's viewer, titled with both names.
watch_by_code() {
  local program=$WEXA
  WEXA=$SPECT_WEXA
  export XDG_STATE_HOME=$TMP/watch-state
  # shellcheck disable=SC2086
  start "$SPECT_DISPLAY" Zoe --internet-watch "$CODE" $SPECT_OPTIONS
  unset XDG_STATE_HOME
  WEXA=$program
  SPECT_PID=${GAME_PID##* }
  local viewer
  viewer=$(on "$SPECT_DISPLAY" timeout 20 xdotool search --sync --onlyvisible --name '\(Zuschauer\)' 2>/dev/null | head -n1)
  on "$SPECT_DISPLAY" timeout 10 import -silent -window root "png:$OUT/03-spectator.png"
  if [ -n "$viewer" ]; then
    pass "the spectator watches by the code: \"$(on "$SPECT_DISPLAY" xdotool getwindowname "$viewer")\""
  else
    sed 's/^/game: /' "$TMP/game.log" | tail -n 20
    fail "no spectator's viewer on $SPECT_DISPLAY"
  fi
  on "$HOST_DISPLAY" timeout 5 xdotool key --delay 60 w w
  sleep 2
  on "$SPECT_DISPLAY" timeout 10 import -silent -window root "png:$OUT/04-spectator-watching.png"
}
[ -n "$SPECT_DISPLAY" ] && watch_by_code

# Benchmarks: both players at the keys for WEXA_BENCH_PLAY_SECONDS, each
# about eight times a second, before the match ends.
if [ -n "${WEXA_BENCH_PLAY_SECONDS:-}" ]; then
  keys() { on "$1" timeout $((WEXA_BENCH_PLAY_SECONDS + 10)) xdotool key --delay 125 $(for ((i = 0; i < WEXA_BENCH_PLAY_SECONDS * 4; ++i)); do echo "$2 $3"; done); }
  keys "$HOST_DISPLAY" w s &
  keys_pid=$!
  keys "$JOIN_DISPLAY" Up Down
  wait "$keys_pid"
fi

if [ -n "$DROP_RELAY" ]; then
  # The relay goes away mid-match: the match freezes on both sides and ends
  # as on a lost link, each side told; the joiner's player then ends it.
  kill -9 "$DROP_RELAY"
  wait "$DROP_RELAY" 2>/dev/null
  MSG=$(on "$HOST_DISPLAY" timeout 15 xdotool search --sync --onlyvisible --name '^Netzwerkspiel$' 2>/dev/null | head -n1)
  JMSG=$(on "$JOIN_DISPLAY" timeout 15 xdotool search --sync --onlyvisible --name '^Netzwerkspiel$' 2>/dev/null | head -n1)
  if [ -n "$MSG" ] && [ -n "$JMSG" ]; then
    pass "both sides get a message when the relay goes away mid-match"
  else
    fail "no message on both sides after the relay went away (host '$MSG', joiner '$JMSG')"
  fi
  shot join 05-join-message >/dev/null
  on "$JOIN_DISPLAY" timeout 5 xdotool key Return
  on "$JOIN_DISPLAY" timeout 5 xdotool windowactivate --sync "$JOIN_MAIN" 2>/dev/null
  on "$JOIN_DISPLAY" timeout 5 xdotool key ctrl+alt+b
else
  # The joiner closes its window: the host is told and stays for local play.
  on "$JOIN_DISPLAY" timeout 5 xdotool key alt+F4
  MSG=$(on "$HOST_DISPLAY" timeout 10 xdotool search --sync --onlyvisible --name '^Netzwerkspiel$' 2>/dev/null | head -n1)
  if [ -n "$MSG" ]; then pass "the host gets a message when the joiner closes its window"; else fail "no message at the host"; fi
fi
shot host 05-host-message >/dev/null
# The host's match is over: the spectator keeps what came, says so, and is closed.
kept=""
if [ -n "$SPECT_PID" ]; then
  for _ in $(seq 100); do
    kept=$(ls "$TMP"/watch-state/wexa/*.wexalog 2>/dev/null | head -n1)
    [ -n "$kept" ] && break
    sleep 0.1
  done
  sleep 0.5
  on "$SPECT_DISPLAY" timeout 10 import -silent -window root "png:$OUT/06-spectator-ended.png"
  kill "$SPECT_PID" 2>/dev/null
  wait "$SPECT_PID" 2>/dev/null
  GAME_PID=${GAME_PID% "$SPECT_PID"}
fi
if [ -n "$(on "$HOST_DISPLAY" xdotool search --onlyvisible --name '^W E X A - Das Spiel$' 2>/dev/null)" ]; then
  pass "the host's main window stays"
else
  fail "the host's main window is gone"
fi

# The host's player plays on alone a little, then ends the program; the
# check replays both logs to their ends.
on "$HOST_DISPLAY" timeout 5 xdotool key Return
on "$HOST_DISPLAY" timeout 5 xdotool windowactivate --sync "$HOST_MAIN" 2>/dev/null
on "$HOST_DISPLAY" timeout 10 xdotool key --delay 60 w w s
on "$HOST_DISPLAY" timeout 5 xdotool key ctrl+alt+b
for pid in $GAME_PID; do
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "a program still runs 10 s after it was ended"
done
cp "$TMP/host.wexalog" "$TMP/join.wexalog" "$OUT/" 2>/dev/null
for side in host join; do
  if out=$(XDG_RUNTIME_DIR="$TMP" timeout 60 "$WEXA" --verify "$TMP/$side.wexalog" 2>&1); then
    pass "the $side's log passes the check: $out"
  else
    fail "the $side's log fails the check: $out"
  fi
  [ "$side" = host ] && HOST_STANDING=$(grep -o 'Punkte [0-9]*:[0-9]*, Leben [0-9]*:[0-9]*' <<<"$out")
done

# The spectator kept what came when the host's match ended: the match's own
# log, which checks and ends as the host's does.
if [ -n "$SPECT_PID" ]; then
  if [ -z "$kept" ]; then
    fail "the spectator kept no log"
  elif out=$(XDG_RUNTIME_DIR="$TMP" timeout 60 "$WEXA" --verify "$kept" 2>&1); then
    cp "$kept" "$OUT/spectator.wexalog"
    if [ -n "$HOST_STANDING" ] && grep -q "$HOST_STANDING" <<<"$out"; then
      pass "the spectator's log passes the check and ends as the host's ($HOST_STANDING): $out"
    else
      fail "the spectator's log ends otherwise than the host's ($HOST_STANDING): $out"
    fi
    # What came is the host's own log as far as it went: the host's file
    # goes on with its player's play alone.
    if cmp -s -n "$(stat -c %s "$kept")" "$kept" "$TMP/host.wexalog"; then
      pass "the spectator's log is the host's, byte for byte, as far as it came ($(stat -c %s "$kept") bytes)"
    else
      fail "the spectator's log is not the beginning of the host's"
    fi
  else
    fail "the spectator's log fails the check: $out"
  fi
fi

finish " of network play"

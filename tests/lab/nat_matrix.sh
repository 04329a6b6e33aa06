#!/usr/bin/env bash
# Every pair of home routers the game must play across: the two sides find a
# path with ICE, through the lab's relay where nothing direct gets through,
# and carry datagrams both ways; then a relay that goes away mid-way is
# noticed as a lost path on both sides. All of it inside namespaces this
# script makes; it skips (77) where it cannot make them.
#
#   nat_matrix.sh PROBE SCRATCH [CASE...]   CASE names as in the table below
set -uo pipefail
probe=$1
scratch=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
lab=$scratch/lab

skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "the lab needs root for its namespaces"
unshare --net true 2>/dev/null || skip "no network namespace can be made here"
for tool in nft nsenter turnserver ss; do command -v $tool >/dev/null || skip "$tool is not installed"; done

rm -rf "$scratch"
mkdir -p "$scratch"
lab() { bash "$here/nat_lab.sh" "$1" "$lab" "${@:2}"; }
# The relay is ended by the pid it writes itself: the shell's own child is
# only the wrapper that entered the namespace, and a relay left running
# would keep the lab's internet alive.
finish() {
  [[ -f $scratch/turn.pid ]] && kill "$(cat "$scratch/turn.pid")" 2>/dev/null
  lab down
}
trap finish EXIT
lab up || skip "the lab's namespaces could not be wired"

# A relay account made for this run only, handed over in files no other user reads.
umask 077
secret=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
echo "lab:$secret" >"$scratch/credentials"
{ cat "$here/turnserver.conf"; echo "user=lab:$secret"; } >"$scratch/turnserver.conf"

start_relay() {
  lab in internet turnserver -c "$scratch/turnserver.conf" --userdb "$scratch/turndb" \
    --pidfile "$scratch/turn.pid" >>"$scratch/turn.log" 2>&1 &
  # Ready once it listens on UDP and on TCP; it takes a few milliseconds.
  local tries=0
  until lab in internet ss -Hlnu src 203.0.113.10:3478 | grep -q . &&
    lab in internet ss -Hlnt src 203.0.113.10:3478 | grep -q .; do
    ((++tries < 2000)) || { echo "FAIL: the relay did not start"; exit 1; }
  done
}
start_relay

servers=(--stun 203.0.113.10 --turn 203.0.113.10 --turn-credentials "$scratch/credentials")
failures=0

# Runs one pair: home1 hosts, home2 joins, descriptions crossing through two
# pipes; waits for both probes.
play() {
  local name=$1 extra1=$2 extra2=$3
  local out=$scratch/$name
  mkdir -p "$out"
  rm -f "$out/to-host" "$out/to-join"
  mkfifo "$out/to-host" "$out/to-join"
  # Opened in this order, the two sides' opens of each pipe meet: no side
  # waits on a pipe the other opens only later. Ends when a side goes.
  # shellcheck disable=SC2086
  lab in home1 "$probe" --role host "${servers[@]}" $extra1 >"$out/to-join" <"$out/to-host" 2>"$out/host.log" &
  local host=$!
  # shellcheck disable=SC2086
  lab in home2 "$probe" --role join "${servers[@]}" $extra2 <"$out/to-join" >"$out/to-host" 2>"$out/join.log" &
  local join=$!
  wait $host
  local hostCode=$?
  wait $join
  local joinCode=$?
  echo "$hostCode $joinCode"
}

# What a probe's log says about its path: direct or relayed, or nothing.
path_of() { sed -n 's/^connected [0-9]* ms //p' "$1" | head -1; }

check() {
  local name=$1 expect=$2 codes=$3
  local out=$scratch/$name hostPath joinPath
  hostPath=$(path_of "$out/host.log")
  joinPath=$(path_of "$out/join.log")
  local why=""
  [[ $codes == "0 0" ]] || why="probes ended with $codes"
  grep -qx "done 128 of 128" "$out/host.log" || why+=" host did not get every datagram"
  grep -qx "done 128 of 128" "$out/join.log" || why+=" joiner did not get every answer"
  # Forced relay hides where a player is: the peer learns no other address.
  if [[ $name == relay-forced ]]; then
    grep -qx "peer offers relayed" "$out/host.log" && grep -qx "peer offers relayed" "$out/join.log" ||
      why+=" a side offered more than its relay"
  fi
  [[ $expect == any || ($hostPath == "$expect" && $joinPath == "$expect") ]] ||
    why+=" path $hostPath/$joinPath, expected $expect"
  if [[ -n $why ]]; then
    echo "FAIL $name:$why"
    sed 's/^/  host: /' "$out/host.log"
    sed 's/^/  join: /' "$out/join.log"
    failures=$((failures + 1))
  else
    echo "ok   $name: $hostPath, $(grep -h '^connected' "$out/host.log" "$out/join.log" | cut -d' ' -f2 | paste -sd/) ms"
  fi
}

#       name                 gw1        gw2        expect   host's extra    joiner's extra
cases=(
  "cone-cone             cone       cone       direct   -               -"
  "cone-fullcone         cone       fullcone   direct   -               -"
  "symmetric-cone        symmetric  cone       any      -               -"
  "symmetric-symmetric   symmetric  symmetric  relayed  -               -"
  "udp-blocked           blocked    cone       relayed  --turn-tcp      -"
  "relay-forced          cone       cone       relayed  --relay-only    --relay-only"
)
for row in "${cases[@]}"; do
  read -r name nat1 nat2 expect extra1 extra2 <<<"$row"
  [[ $# -eq 0 || " $* " == *" $name "* ]] || continue
  [[ $extra1 == - ]] && extra1=""
  [[ $extra2 == - ]] && extra2=""
  lab nat gw1 "$nat1"
  lab nat gw2 "$nat2"
  check "$name" "$expect" "$(play "$name" "$extra1" "$extra2")"
done

# The relay goes away mid-way: both sides say the path is lost, neither hangs.
relay_lost() {
  local out=$scratch/relay-lost
  mkdir -p "$out"
  lab nat gw1 symmetric
  lab nat gw2 symmetric
  mkfifo "$out/ready"
  exec {ready}<>"$out/ready"
  play relay-lost "--hold --ready $out/ready" "--hold --ready $out/ready" >"$out/codes" &
  local both=$!
  local line
  read -r -t 30 -u $ready line && read -r -t 30 -u $ready line
  kill -9 "$(cat "$scratch/turn.pid")" 2>/dev/null
  rm -f "$scratch/turn.pid"
  wait $both
  if [[ $(cat "$out/codes") == "0 0" ]] && grep -qx lost "$out/host.log" && grep -qx lost "$out/join.log"; then
    echo "ok   relay-lost: both sides lost the path"
  else
    echo "FAIL relay-lost: the path was not lost on both sides"
    sed 's/^/  host: /' "$out/host.log"
    sed 's/^/  join: /' "$out/join.log"
    failures=$((failures + 1))
  fi
}
# Which account the relay takes, asked the way the path asks when no
# relayed address came: over UDP and TCP, right and wrong, and no relay.
relay_check() {
  echo "lab:wrong$secret" >"$scratch/wrong-credentials"
  local got want="accepted accepted refused refused unavailable" line
  got=""
  for row in "credentials -:3478" "credentials --turn-tcp:3478" "wrong-credentials -:3478" \
    "wrong-credentials --turn-tcp:3478" "credentials -:3479"; do
    local file=${row%% *} rest=${row#* } tcp port
    tcp=${rest%%:*}
    port=${rest##*:}
    [[ $tcp == - ]] && tcp=""
    # shellcheck disable=SC2086
    line=$(lab in home1 "$probe" --check-relay --turn "203.0.113.10:$port" --turn-credentials "$scratch/$file" $tcp 2>&1)
    got+="${got:+ }${line#relay }"
  done
  if [[ $got == "$want" ]]; then
    echo "ok   relay-check: $got"
  else
    echo "FAIL relay-check: $got, expected $want"
    failures=$((failures + 1))
  fi
}
[[ $# -eq 0 || " $* " == *" relay-check "* ]] && relay_check

# A forced relay that refuses the account says so, in the player's words.
relay_refused() {
  echo "lab:wrong$secret" >"$scratch/wrong-credentials"
  local saved=("${servers[@]}")
  servers=(--stun 203.0.113.10 --turn 203.0.113.10 --turn-credentials "$scratch/wrong-credentials")
  lab nat gw1 cone
  lab nat gw2 cone
  local codes
  codes=$(play relay-refused "--relay-only" "")
  servers=("${saved[@]}")
  local out=$scratch/relay-refused
  if grep -qx "failed Keine Verbindung: der Relais-Server hat die Zugangsdaten abgelehnt" "$out/host.log" &&
    grep -q "^the peer went away" "$out/join.log"; then
    echo "ok   relay-refused: told as such, and the joiner did not wait on"
  else
    echo "FAIL relay-refused ($codes)"
    sed 's/^/  host: /' "$out/host.log"
    sed 's/^/  join: /' "$out/join.log"
    failures=$((failures + 1))
  fi
}
[[ $# -eq 0 || " $* " == *" relay-refused "* ]] && relay_refused

# Last: it takes the relay away.
[[ $# -eq 0 || " $* " == *" relay-lost "* ]] && relay_lost

[[ $failures -eq 0 ]] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"

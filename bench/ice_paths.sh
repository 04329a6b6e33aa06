#!/usr/bin/env bash
# How long two homes take to find an ICE path, for every pair of routers,
# and what a match's traffic costs through the relay. Runs in the lab's
# namespaces (tests/lab/nat_lab.sh); needs root, coturn and nftables.
#
#   bench/ice_paths.sh PROBE [RUNS]     PROBE: the built tests/ice_probe; RUNS per pair (10)
set -uo pipefail
probe=${1:?the built ice_probe}
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
labscript=$here/../tests/lab/nat_lab.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wexa-ice-bench.XXXXXX")
lab() { bash "$labscript" "$1" "$scratch/lab" "${@:2}"; }
finish() {
  [[ -f $scratch/turn.pid ]] && kill "$(cat "$scratch/turn.pid")" 2>/dev/null
  lab down
  rm -rf "$scratch"
}
trap finish EXIT
lab up
umask 077
secret=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
echo "lab:$secret" >"$scratch/credentials"
{ cat "$here/../tests/lab/turnserver.conf"; echo "user=lab:$secret"; } >"$scratch/turnserver.conf"
lab in internet turnserver -c "$scratch/turnserver.conf" --userdb "$scratch/turndb" --pidfile "$scratch/turn.pid" \
  >"$scratch/turn.log" 2>&1 &
until lab in internet ss -Hlnu src 203.0.113.10:3478 | grep -q . && lab in internet ss -Hlnt src 203.0.113.10:3478 | grep -q .; do :; done
servers=(--stun 203.0.113.10 --turn 203.0.113.10 --turn-credentials "$scratch/credentials")

# One exchange; prints the later side's time to a connected path and the path.
once() {
  local extra1=$1 extra2=$2 args=$3
  rm -f "$scratch/a" "$scratch/b"
  mkfifo "$scratch/a" "$scratch/b"
  # shellcheck disable=SC2086
  lab in home1 "$probe" --role host "${servers[@]}" $extra1 $args >"$scratch/b" <"$scratch/a" 2>"$scratch/host.log" &
  local host=$!
  # shellcheck disable=SC2086
  lab in home2 "$probe" --role join "${servers[@]}" $extra2 $args <"$scratch/b" >"$scratch/a" 2>"$scratch/join.log" &
  wait $host $!
  cat "$scratch/host.log" "$scratch/join.log" | sed -n 's/^connected \([0-9]*\) ms \(.*\)/\1 \2/p' | sort -n | tail -1
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "| Pair | Path | Median (ms) | Slowest (ms) | Runs |"
echo "|---|---|---|---|---|"
while read -r name nat1 nat2 extra1 extra2; do
  [[ $extra1 == - ]] && extra1=""
  [[ $extra2 == - ]] && extra2=""
  lab nat gw1 "$nat1"
  lab nat gw2 "$nat2"
  : >"$scratch/times"
  for ((i = 0; i < runs; ++i)); do once "$extra1" "$extra2" "--datagrams 8" >>"$scratch/times"; done
  path=$(cut -d' ' -f2 "$scratch/times" | sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }')
  echo "| $name | $path | $(cut -d' ' -f1 "$scratch/times" | median) | $(cut -d' ' -f1 "$scratch/times" | sort -n | tail -1) | $(wc -l <"$scratch/times") |"
done <<'PAIRS'
cone/cone                     cone      cone      -           -
cone/full-cone                cone      fullcone  -           -
symmetric/cone                symmetric cone      -           -
symmetric/symmetric           symmetric symmetric -           -
UDP-blocked/cone(TURN-TCP)    blocked   cone      --turn-tcp  -
relay-forced                  cone      cone      --relay-only --relay-only
PAIRS

# A match's traffic through the relay: 64 datagrams a second each way of
# 32 bytes (ENet's datagrams in play are about that), counted on the wire at
# the first home's router, IP and UDP headers included.
rate() {
  local name=$1 nat=$2 extra=$3
  lab nat gw1 "$nat"
  lab nat gw2 "$nat"
  lab in gw1 nft add table ip tally
  lab in gw1 nft add chain ip tally wan_traffic '{ type filter hook forward priority 10; }'
  lab in gw1 nft add rule ip tally wan_traffic oifname wan counter
  lab in gw1 nft add rule ip tally wan_traffic iifname wan counter
  once "$extra" "$extra" "--datagrams 640 --rate 64 --size 32" >/dev/null
  local bytes
  mapfile -t bytes < <(lab in gw1 nft list chain ip tally wan_traffic | sed -n 's/.*counter packets [0-9]* bytes \([0-9]*\).*/\1/p')
  awk -v out="${bytes[0]}" -v inbound="${bytes[1]}" -v name="$name" \
    'BEGIN { printf "%s: %.1f KB/s out, %.1f KB/s in at the router over 10 s (IP and UDP included)\n", name, out / 10 / 1000, inbound / 10 / 1000 }'
}
echo
rate "relay (symmetric/symmetric)" symmetric ""
rate "direct (cone/cone)" cone ""
rate "relay over TCP (UDP blocked)" blocked "--turn-tcp"

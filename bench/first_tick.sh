#!/usr/bin/env bash
# From the code entered to the first shared tick, for every pair of home
# routers: the real-window network test in the lab (two programs under Xvfb
# and openbox, each in its home behind its router, broker and relay on the
# make-believe internet, all in namespaces it makes itself) is run RUNS
# times a pair, the joiner saying on standard error when its first shared
# tick ran. Needs root, coturn, mosquitto, nftables, Xvfb, openbox, xdotool.
#
#   bench/first_tick.sh WEXA [RUNS]     WEXA: the built program; RUNS per pair (10)
set -uo pipefail
wexa=${1:?the built wexa}
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wexa-first-tick.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export WEXA_BENCH_FIRST_TICK=1

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# column N: the median of the Nth figure of the joiner's lines.
column() { awk -v n="$1" '{ print $n }' "$scratch/times" | median; }

echo "| Pair | Path | First tick, median (ms) | Slowest (ms) | Met (ms) | ICE path (ms) | Runs |"
echo "|---|---|---|---|---|---|---|"
while read -r name mode; do
  : >"$scratch/times"
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$scratch/out"
    timeout 180 bash "$here/../tests/realwindow/network.sh" "$wexa" "$scratch/out" "$mode" >/dev/null 2>&1
    sed -n 's/^bench: joiner: first shared tick \([0-9]*\) ms after the start (met \([0-9-]*\) ms, path \([0-9-]*\) ms, \([a-z]*\))$/\1 \2 \3 \4/p' \
      "$scratch/out/game.log" 2>/dev/null | head -n1 >>"$scratch/times"
  done
  path=$(awk '{ print $4 }' "$scratch/times" | sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }')
  echo "| $name | $path | $(column 1) | $(awk '{ print $1 }' "$scratch/times" | sort -n | tail -1) | $(column 2) | $(column 3) | $(wc -l <"$scratch/times") of $runs |"
done <<'PAIRS'
cone/cone                   lab:cone:cone
cone/full-cone              lab:cone:fullcone
symmetric/cone              lab:symmetric:cone
symmetric/symmetric         lab:symmetric:symmetric
UDP-blocked/cone(TURN-TCP)  lab:blocked:cone:--turn-tcp
relay-forced                lab:cone:cone:--relay-only
PAIRS

#!/usr/bin/env bash
# Network play on a guess at 65 ms each way, straight and through the TURN
# relay: the real-window network test in the lab, the joiner's home 65 ms
# from its router each way (tests/lab/nat_lab.sh delay), both players at
# the keys for SECONDS, then the host says on standard error how the
# session went. Needs what bench/first_tick.sh needs, and vde2.
#
#   bench/far_lab.sh WEXA [SECONDS [RUNS]]     30 s of play, 3 runs a path unless given
set -uo pipefail
wexa=${1:?the built wexa}
export WEXA_BENCH_PLAY_SECONDS=${2:-30}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wexa-far-lab.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export WEXA_BENCH_FIRST_TICK=1 WEXA_BENCH_DELAY_MS=65

while read -r name mode; do
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$scratch/out"
    timeout $((WEXA_BENCH_PLAY_SECONDS + 180)) bash "$here/../tests/realwindow/network.sh" "$wexa" "$scratch/out" "$mode" >/dev/null 2>&1
    line=$(sed -n 's/^bench: host: rollback: //p' "$scratch/out/game.log" 2>/dev/null | head -n1)
    path=$(sed -n 's/^bench: joiner: first shared tick .*, \([a-z]*\))$/\1/p' "$scratch/out/game.log" 2>/dev/null | head -n1)
    [ -n "$line" ] || line="no figures: $(grep -h '^FAIL' "$scratch/out/log.txt" 2>/dev/null | head -n1)"
    echo "$name (${path:-?}): $line"
  done
done <<'PATHS'
direct(cone/cone)           lab:cone:cone
relay(symmetric/symmetric)  lab:symmetric:symmetric
PATHS

#!/usr/bin/env bash
# How long the game takes from its start to its first window on the screen,
# against a bare Qt Widgets program that shows one dialog of the same size:
# from the spawn of the process to the X server's MapNotify of its first
# top-level window. Runs alternate, bare then game, on one private Xvfb.
#
#   startup_time.sh <build folder> [runs] [program]
#
# Builds the game, the bare program and the watcher in that folder first,
# then times 9 runs of each unless told otherwise; a program given times
# that one instead of the folder's game (an older build, say). Prints every
# run, the medians and the ratio to the bare dialog, whose target is at most
# 1.15. A third program is timed beside them: the bare one asking the game's
# first question in stock widgets (its text in its faces, an edit box, two
# buttons), which shows what the text alone costs any program. For the game
# and the question the watcher also tells when their text first shows
# (--text): the game puts its window up empty and fills it afterwards.
set -uo pipefail

BUILD=${1:?build folder}
RUNS=${2:-9}
cmake --build "$BUILD" --target wexa bench_bare_window bench_map_watch >/dev/null || {
  echo "build failed" >&2
  exit 1
}
WEXA=${3:-$BUILD/wexa}
BARE=$BUILD/bench/bench_bare_window
WATCH=$BUILD/bench/bench_map_watch

TMP=$(mktemp -d)
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT

# One server for all runs: both programs meet the same server in the same
# state, and starting a server (its keymap, its fonts) stays out of the
# figures. It never resets: the watcher is its only client between runs, and
# a reset after each would turn the next watcher away now and then.
for n in $(seq 140 160); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -nolisten tcp -noreset -screen 0 1280x1024x24 >"$TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start on :$n" >&2; exit 1; }
  export DISPLAY=":$n"
  break
done
[ -n "$XVFB_PID" ] || { echo "no free display among :140..:160" >&2; exit 1; }
# The game picks its platform itself, as it does for a player.
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8

# One start of each first, so both come from a warm page cache.
"$WATCH" "$BARE" >/dev/null && "$WATCH" --text "$BARE" --question >/dev/null && "$WATCH" --text "$WEXA" >/dev/null ||
  { echo "no first window" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for f in bare question question_text wexa wexa_text; do : >"$TMP/$f"; done
printf 'run   bare ms   question ms (text)   wexa ms (text)\n'
for i in $(seq "$RUNS"); do
  b=$("$WATCH" "$BARE") || exit 1
  read -r q qt < <("$WATCH" --text "$BARE" --question) || exit 1
  read -r w wt < <("$WATCH" --text "$WEXA") || exit 1
  echo "$b" >>"$TMP/bare"
  echo "$q" >>"$TMP/question"
  echo "$qt" >>"$TMP/question_text"
  echo "$w" >>"$TMP/wexa"
  echo "$wt" >>"$TMP/wexa_text"
  printf '%3d  %8.2f  %11.2f (%6.2f)  %7.2f (%6.2f)\n' "$i" "$b" "$q" "$qt" "$w" "$wt"
done
MB=$(median <"$TMP/bare")
MQ=$(median <"$TMP/question")
MQT=$(median <"$TMP/question_text")
MW=$(median <"$TMP/wexa")
MWT=$(median <"$TMP/wexa_text")
awk -v b="$MB" -v q="$MQ" -v qt="$MQT" -v w="$MW" -v wt="$MWT" -v n="$RUNS" 'BEGIN {
  printf "median of %d: bare %.2f ms, question %.2f ms (text %.2f ms), wexa %.2f ms (text %.2f ms)\n", n, b, q, qt, w, wt
  printf "ratio to the bare dialog %.2f (target <= 1.15), to the same question in stock widgets %.2f\n", w / b, w / q
  printf "text shown: wexa %.2f ms after the stock question\n", wt - qt }'

#!/usr/bin/env bash
# How long the program lives on after its main window has closed: from the
# Ctrl+Alt+B that closes it to the end of the process, on a private Xvfb.
#
#   exit_time.sh <path to wexa> <path to libbench_slow_drain.so> [runs]
#
# Three moments to close: the idle window; 0.2 s after "Start", whose beep is
# still playing; right after a GAME OVER and its hundred beeps (one unattended
# match at "Schwer", about a minute). Each on two sound outputs: none at all
# (no device, as on this machine), and a slow one (ALSA's null output whose
# drain lasts 1.5 s, standing in for a sound server with a long buffer).
set -uo pipefail

WEXA=${1:?path to the wexa program}
SLOW=${2:?path to libbench_slow_drain.so}
RUNS=${3:-3}
TMP=$(mktemp -d)
XVFB_PID=""
GAME_PID=""
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT

for n in $(seq 110 130); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  break
done
[ -n "$XVFB_PID" ] || { echo "no free display among :110..:130"; exit 1; }
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
mkdir -p "$TMP/home"
echo 'pcm.!default { type null }' >"$TMP/home/.asoundrc"

now() { date +%s.%N; }

# start OUTPUT: the game past its name dialog, main window focused.
start() {
  if [ "$1" = slow ]; then
    HOME="$TMP/home" CANBERRA_DRIVER=alsa LD_PRELOAD="$SLOW" timeout 300 "$WEXA" >/dev/null 2>&1 &
  else
    ALSA_CARD=WexaNoSuchCard timeout 300 "$WEXA" >/dev/null 2>&1 &
  fi
  GAME_PID=$!
  local dlg main
  dlg=$(timeout 15 xdotool search --sync --onlyvisible --name Spielername | head -n1)
  timeout 5 xdotool windowfocus --sync "$dlg"
  xdotool type x && xdotool key Tab space
  main=$(timeout 15 xdotool search --sync --onlyvisible --name '^W E X A - Das Spiel$' | head -n1)
  timeout 5 xdotool windowfocus --sync "$main"
  MAIN=$main
}

# game_over: waits (at most two minutes) until "GAME OVER" covers the field.
game_over() {
  local X Y t0 dark
  eval "$(xdotool getwindowgeometry --shell "$MAIN")"
  t0=$(date +%s)
  while [ $(($(date +%s) - t0)) -lt 120 ]; do
    dark=$(xwd -root -silent | convert xwd:- -crop "700x100+$((X + 60))+$((Y + 280))" +repage \
      -threshold 30% -negate -format '%[fx:round(mean*w*h)]' info:)
    [ "$dark" -gt 12000 ] && return 0
  done
  return 1
}

# close: Ctrl+Alt+B, then prints the seconds until the process has ended.
close() {
  local t0
  t0=$(now)
  xdotool key ctrl+alt+b
  while kill -0 "$GAME_PID" 2>/dev/null; do sleep 0.005; done
  local t1 rc
  t1=$(now)
  wait "$GAME_PID" 2>/dev/null
  rc=$?
  GAME_PID=""
  # A run that did not end cleanly has no figure.
  [ "$rc" = 0 ] || { echo "exit code $rc" >&2; return 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

summary() { sort -n | awk '{ v[NR] = $1 } END { printf "median %.3f s, max %.3f s (%d runs)\n", v[int((NR + 1) / 2)], v[NR], NR }'; }

for output in none slow; do
  for _ in $(seq "$RUNS"); do start "$output" && close; done >"$TMP/idle"
  for _ in $(seq "$RUNS"); do start "$output" && xdotool key ctrl+s && sleep 0.2 && close; done >"$TMP/beep"
  start "$output"
  xdotool key ctrl+s
  sleep 0.3
  xdotool key ctrl+c
  if game_over; then close >"$TMP/over"; else echo "no GAME OVER within two minutes" >"$TMP/over"; fi
  echo "sound output: $output"
  echo "  idle window:         $(summary <"$TMP/idle")"
  echo "  0.2 s after Start:   $(summary <"$TMP/beep")"
  echo "  right after GAME OVER: $(cat "$TMP/over") s"
done

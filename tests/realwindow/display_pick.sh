#!/usr/bin/env bash
# The real-window tests take a display only when nobody has it. An X server
# started in a private /tmp (as in another root or a container on this
# machine) leaves no lock file and no socket file where the tests look, but
# holds the display's abstract socket: the tests must pass it by and take the
# next number. Skips (77) where no private mount namespace can be made.
#
#   display_pick.sh <folder for the log>
set -uo pipefail

OUT=${1:?folder for the log}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need Xvfb xdpyinfo unshare timeout

# Two numbers nobody uses, away from the suite's :90..:99.
free=()
for n in $(seq 180 189); do
  display_free "$n" && free+=("$n")
  [ "${#free[@]}" -eq 2 ] && break
done
[ "${#free[@]}" -eq 2 ] || die "no two free displays among :180..:189"
hidden=${free[0]} open=${free[1]}

# The hidden server, with a /tmp of its own; as root or in a user namespace.
hide='mount -t tmpfs tmpfs /tmp && exec Xvfb ":$0" -nolisten tcp -screen 0 320x200x24'
for how in "unshare -m --propagation private" "unshare -rm --propagation private"; do
  $how sh -c "$hide" "$hidden" >"$TMP/hidden.log" 2>&1 &
  HELPER_PID=$!
  for _ in $(seq 500); do
    kill -0 "$HELPER_PID" 2>/dev/null || break
    grep -q "@/tmp/.X11-unix/X$hidden\$" /proc/net/unix && break
    sleep 0.01
  done
  grep -q "@/tmp/.X11-unix/X$hidden\$" /proc/net/unix && break
  wait "$HELPER_PID" 2>/dev/null
  HELPER_PID=""
done
if [ -z "$HELPER_PID" ]; then
  log "SKIP: no private mount namespace for a hidden X server: $(tail -n 1 "$TMP/hidden.log")"
  exit 77
fi
[ -e "/tmp/.X$hidden-lock" ] || [ -e "/tmp/.X11-unix/X$hidden" ] &&
  die "the hidden server on :$hidden left its files in this /tmp; the test shows nothing"
pass "a server on :$hidden that leaves no file here"

if display_free "$hidden"; then fail ":$hidden counts as free while a server holds it"; else pass ":$hidden is taken"; fi
display_free "$open" && pass ":$open, with nothing on it, is free" || fail ":$open counts as taken"

DISPLAY_NUMBERS="$hidden $open" start_display
if [ "$DISPLAY" = ":$open" ]; then pass "the tests' server went to :$open"; else fail "the tests' server went to $DISPLAY"; fi

[ "$FAILURES" -eq 0 ] || exit 1
log "all checks passed"

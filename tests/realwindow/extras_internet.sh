#!/usr/bin/env bash
# Internet play from the Extras menu, on two private X servers under a
# window manager, in a network of the test's own: one program opens a game
# on the internet from the menu with the keyboard and shows its code, the
# other asks for it from the menu; a typo is told in the question, the code
# copied from the host's window joins the two.
#
#   extras_internet.sh <path to wexa> <folder for the screenshots>
set -uo pipefail
# shellcheck source=private_net.sh
source "$(dirname "${BASH_SOURCE[0]}")/private_net.sh" "$0" "$@"

WEXA=${1:?path to the wexa program}
OUT=${2:?folder for the screenshots}
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need Xvfb openbox xdotool xprop import timeout
desktop HOST_DISPLAY
desktop JOIN_DISPLAY
internet_lab $((40000 + RANDOM % 20000))

open_game "$HOST_DISPLAY" Anna
open_game "$JOIN_DISPLAY" Bernd

# Informationen, Uhrzeit anzeigen, (the line), Gegen den Computer, the two
# network items, then "Im Internet eröffnen" and "Im Internet beitreten …".
extras "$HOST_DISPLAY" 5
shown_code "$HOST_DISPLAY"

extras "$JOIN_DISPLAY" 6
ASK=$(on "$JOIN_DISPLAY" timeout 15 xdotool search --sync --onlyvisible --name 'Im Internet beitreten$' 2>/dev/null | head -n1)
[ -n "$ASK" ] || die "no question for the code at the joiner"
pass "\"Im Internet beitreten …\" from the keyboard: the question for the code"
# One symbol changed: told as a typo, and the question stays.
TYPO=${CODE:0:3}$([ "${CODE:3:1}" = A ] && echo B || echo A)${CODE:4}
on "$JOIN_DISPLAY" timeout 10 xdotool type --delay 40 "$TYPO"
on "$JOIN_DISPLAY" timeout 5 xdotool mousemove --window "$ASK" 88 200 click 1
sleep 0.5
on "$JOIN_DISPLAY" timeout 10 import -silent -window root "png:$OUT/02-join-typo.png"
if on "$JOIN_DISPLAY" xdotool search --onlyvisible --name 'Im Internet beitreten$' >/dev/null 2>&1; then
  pass "a code with a typo keeps the question open"
else
  fail "the question closed on a code with a typo"
fi
on "$JOIN_DISPLAY" timeout 5 xdotool key ctrl+a BackSpace
on "$JOIN_DISPLAY" timeout 10 xdotool type --delay 40 "$(echo "$CODE" | tr 'A-Z' 'a-z')"
on "$JOIN_DISPLAY" timeout 5 xdotool mousemove --window "$ASK" 88 200 click 1
if host_joined '^Spiel im Internet$'; then
  pass "the code in small letters joined the host: its window with the code is gone"
else
  fail "the host still shows its code after the joiner entered it"
fi
finish ""

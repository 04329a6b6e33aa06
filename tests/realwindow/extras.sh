#!/usr/bin/env bash
# The Extras menu as a new user meets it, on two private X servers under a
# window manager, in a network of the test's own: one program opens a
# network game from the menu with the keyboard, the other opens the join
# question with the keyboard, finds the host in its list within three
# seconds and joins it with a double click.
#
#   extras.sh <path to wexa> <folder for the screenshots>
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
# Each program remembers its choices in a folder of the test's own.
export XDG_CONFIG_HOME="$TMP/config"

open_game "$HOST_DISPLAY" Anna
open_game "$JOIN_DISPLAY" Bernd

# Informationen, Uhrzeit anzeigen, (the line), Gegen den Computer, then
# "Netzwerkspiel eröffnen".
extras "$HOST_DISPLAY" 3
WAIT=$(on "$HOST_DISPLAY" timeout 15 xdotool search --sync --onlyvisible --name '^Netzwerkspiel$' 2>/dev/null | head -n1)
on "$HOST_DISPLAY" timeout 10 import -silent -window root "png:$OUT/01-host-waiting.png"
if [ -n "$WAIT" ]; then pass "\"Netzwerkspiel eröffnen\" from the keyboard: the host waits"; else die "no waiting window at the host"; fi

extras "$JOIN_DISPLAY" 4
LIST=$(on "$JOIN_DISPLAY" timeout 15 xdotool search --sync --onlyvisible --name '^Netzwerkspiel beitreten$' 2>/dev/null | head -n1)
[ -n "$LIST" ] || die "no join question at the joiner"
pass "\"Netzwerkspiel beitreten …\" from the keyboard: the join question"
OPENED=$(now)
# Within three seconds the host stands first in the list.
sleep 3
on "$JOIN_DISPLAY" timeout 10 import -silent -window root "png:$OUT/02-join-list.png"
on "$JOIN_DISPLAY" timeout 5 xdotool mousemove --window "$LIST" 120 52 click --repeat 2 --delay 80 1
log "double click $(since "$OPENED") s after the question opened"
if host_joined '^Netzwerkspiel$'; then
  pass "the host was in the list within 3 s, and a double click joined it"
else
  fail "the host still waits after the double click in the join list"
fi
finish ""

#!/usr/bin/env bash
# A replay steered in a real window under a window manager: the bar below
# the field, pause and go on, the end with its line over the field, Home to
# play it again, a click on the timeline, the end line at the timeline's
# right end, and Esc to quit.
#
#   steering.sh <path to wexa> <kept matches> <folder for the screenshots>
#
# Every wait is bounded; a run takes about 15 s.
set -uo pipefail

WEXA=${1:?path to the wexa program}
MATCHES=${2:?folder of the kept matches}
OUT=${3:?folder for the screenshots}
HERE=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=lib.sh
source "$HERE/lib.sh"

need Xvfb xdotool import convert timeout openbox xprop
start_display
start_wm
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 XDG_RUNTIME_DIR="$TMP" LANG=de_DE.UTF-8
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

focus() { timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || timeout 5 xdotool windowfocus "$1"; sleep 0.2; }
# titled PATTERN: whether the main window's title comes to match within 10 s.
titled() { [ -n "$(find_window "$1" 10)" ]; }

timeout 60 "$WEXA" --replay "$MATCHES/gameover_neu.wexalog" >"$TMP/game.log" 2>&1 &
GAME_PID=$!
MAIN=$(find_window '^W E X A - Das Spiel \(Wiedergabe\)$' 20)
[ -n "$MAIN" ] || die "the replay's window did not appear"
focus "$MAIN"
sleep 0.5
shot_composed 01-playing >/dev/null
eval "$(geometry "$MAIN")"  # WIDTH, HEIGHT of the client area

key space
if titled 'Wiedergabe angehalten'; then pass "Space pauses, and the title says so"; else fail "Space did not pause"; fi
key p
if titled '\(Wiedergabe\)$'; then pass "P goes on"; else fail "P did not go on"; fi

key End
if titled 'Wiedergabe beendet'; then pass "End goes to the last picture"; else fail "End: no end"; fi
sleep 0.3
SHOT=$(shot_composed 02-end)
# The end line, dark red over the white field.
RED=$(region "$SHOT" 0 0 1280 1024 | awk '$3 >= 140 && $3 <= 180 && $4 < 30 && $5 < 30 { n++ } END { print n + 0 }')
if [ "$RED" -gt 300 ]; then pass "the end line stands over the field ($RED pixels)"; else fail "no end line ($RED)"; fi

key Home
if titled '\(Wiedergabe\)$'; then pass "Home plays it again"; else fail "Home did not play it again"; fi
sleep 0.5
shot_composed 03-again >/dev/null

# The timeline ends 10 pixels from the client's right edge, 35 above its foot.
timeout 5 xdotool mousemove --window "$MAIN" $((WIDTH - 9)) $((HEIGHT - 35)) click 1
if titled 'Wiedergabe beendet'; then pass "a click at the timeline's end goes there"; else fail "the click went nowhere"; fi
timeout 5 xdotool mousemove --window "$MAIN" $((WIDTH / 2)) $((HEIGHT - 35)) click 1
if titled '\(Wiedergabe\)$'; then pass "a click in its middle plays from there"; else fail "the click in the middle"; fi
shot_composed 04-middle >/dev/null

focus "$MAIN"
key Escape
if [ -n "$(find_window 'Beenden \?!' 10)" ]; then key Return; else fail "no quit question on Esc"; fi
wait_for_exit 10
if [ "$RC" = 0 ]; then pass "it ends with exit code 0"; else fail "exit code $RC, not 0"; fi

finish ""

# shellcheck shell=bash
# Sourced by the real-window scripts after they have set OUT, the folder for
# their screenshots and log: a private X server, the log with its pass and
# fail lines, pixel probes on screenshots, and finding and driving windows.
# Processes started into GAME_PID, WM_PID, XVFB_PID and HELPER_PID end with
# the script.

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/log.txt

TMP=$(mktemp -d)
XVFB_PID=""
WM_PID=""
GAME_PID=""
HELPER_PID=""
cleanup() {
  local pid
  for pid in $GAME_PID $HELPER_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $GAME_PID $HELPER_PID $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  # The logs outlive the temporary folder, beside the screenshots.
  cp "$TMP"/*.log "$OUT"/ 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

FAILURES=0
log() { echo "$*" | tee -a "$OUT/log.txt"; }
fail() { log "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { log "ok:   $*"; }
die() {
  log "FAIL: $*"
  last_words
  exit 1
}

# last_words: what a failed run tells about itself: whether the game still
# runs, its standard error (the whole of it is kept beside the screenshots),
# and the last screenshot taken.
last_words() {
  local f last
  if [ -n "$GAME_PID" ]; then
    if kill -0 "$GAME_PID" 2>/dev/null; then log "the game (pid $GAME_PID) still runs"; else log "the game has ended"; fi
  fi
  for f in "$TMP"/game.log "$TMP"/xwayland.log "$TMP"/wayland.log; do
    [ -e "$f" ] || continue
    log "standard error of the game, $(basename "$f") in $OUT:"
    if [ -s "$f" ]; then sed 's/^/game: /' "$f" | tail -n 40 | tee -a "$OUT/log.txt"; else log "game: (nothing)"; fi
  done
  # The screen as the check found it, where the X server still runs.
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    timeout 10 import -silent -window root "png:$OUT/zz-failure.png" 2>/dev/null
  fi
  last=$(find "$OUT" -maxdepth 1 -name '*.png' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
  if [ -n "$last" ]; then log "last screenshot: $last"; else log "no screenshot was taken"; fi
}

# need TOOL...: stops the run where a tool is missing.
need() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || die "$tool is not installed"; done
}

# x_socket_dir: the folder where X servers put their sockets, which a fresh
# machine does not have until an X server has run. Xvfb makes it itself;
# weston's XWayland expects to find it. Made as every X server makes it,
# open to all and sticky; a test beside this one may be making it too.
x_socket_dir() {
  mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
  [ -d /tmp/.X11-unix ] && [ -k /tmp/.X11-unix ] && [ -w /tmp/.X11-unix ] ||
    die "/tmp/.X11-unix is not a sticky folder that X servers can write to: $(ls -ld /tmp/.X11-unix 2>&1)"
}

# start_display [OPTION...]: a private X server, with Xvfb's options given;
# sets DISPLAY and XVFB_PID. Two runs may try the same display at once; the
# server whose number stands in the display's lock file owns it. Returns
# within a hundredth of a second of the server's socket appearing.
owner() { tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null; }
# server_up N [OPTION...]: starts Xvfb on display N into XVFB_PID and waits
# (5 s at most) until its socket is there; fails when another server owns N.
server_up() {
  local n=$1
  shift
  Xvfb ":$n" -nolisten tcp -screen 0 1280x1024x24 "$@" >"$TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 500); do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    [ -e "/tmp/.X11-unix/X$n" ] && [ "$(owner "$n")" = "$XVFB_PID" ] && break
    sleep 0.01
  done
  kill -0 "$XVFB_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ] && [ "$(owner "$n")" = "$XVFB_PID" ]
}
# display_free N: nobody has display N: no lock file, no socket file, and
# nothing answers on it. An X server in another root or container of this
# machine leaves no file here, yet it holds the abstract socket every client
# tries first, so a server of ours on N would never be reached.
display_free() {
  [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] && return 1
  grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix 2>/dev/null && return 1
  ! timeout 5 xdpyinfo -display ":$1" >/dev/null 2>&1
}
DISPLAY_NUMBERS=${DISPLAY_NUMBERS:-90 91 92 93 94 95 96 97 98 99}
start_display() {
  local n
  for n in $DISPLAY_NUMBERS; do
    display_free "$n" || continue
    if server_up "$n" "$@"; then
      export DISPLAY=":$n"
      log "display $DISPLAY"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  done
  die "no free display among :${DISPLAY_NUMBERS// /, :}"
}

# start_display_after [OPTION...] -- COMMAND...: COMMAND first, in the
# background on a display nobody has yet (GAME_PID), then, a third of a
# second later, a private X server for that display (XVFB_PID): until then
# every connection is refused, as by a server that is resetting. Fails when
# another run took the display in between.
start_display_after() {
  local n options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1") && shift; done
  shift
  for n in $DISPLAY_NUMBERS; do
    display_free "$n" || continue
    export DISPLAY=":$n"
    "$@" &
    GAME_PID=$!
    sleep 0.3
    server_up "$n" "${options[@]}"
    return
  done
  die "no free display among :${DISPLAY_NUMBERS// /, :}"
}

now() { date +%s.%N; }
# since T: seconds from T to now.
since() { awk -v t="$1" -v n="$(now)" 'BEGIN { printf "%.2f\n", n - t }'; }

# shot_composed NAME: the screen, window by window, as a PNG in the
# screenshot folder; prints its file.
shot_composed() {
  timeout 10 import -silent -window root "png:$OUT/$1.png"
  echo "$OUT/$1.png"
}
# region FILE X Y W H: one line "x y r g b" per pixel, x and y of the screen.
region() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 txt:- 2>/dev/null |
    awk -v ox="$2" -v oy="$3" -F'[,:() ]+' 'NR > 1 { print $1 + ox, $2 + oy, $3, $4, $5 }'
}
# pixel FILE X Y: "r g b".
pixel() { region "$1" "$2" "$3" 1 1 | awk '{ print $3, $4, $5 }'; }
# dark FILE X Y W H: how many pixels of the region are near black.
dark() { region "$@" | awk '$3 < 90 && $4 < 90 && $5 < 90 { n++ } END { print n + 0 }'; }
# lit FILE X Y W H: how many pixels of the region show the highlight of a
# chosen menu item (the colour of Qt's own style).
lit() { region "$@" | awk '$3 == 48 && $4 == 140 && $5 == 198 { n++ } END { print n + 0 }'; }
# topmost FILE X Y H R G B: first screen row from Y down in column X with that colour, or -1.
topmost() {
  region "$1" "$2" "$3" 1 "$4" |
    awk -v r="$5" -v g="$6" -v b="$7" '$3 == r && $4 == g && $5 == b { print $2; found = 1; exit }
      END { if (!found) print -1 }'
}

# start_wm: openbox on $DISPLAY with its system-wide settings (Alt+F4 closes
# the active window), never those of whoever runs the test; a second try
# where the first has not come up within 10 s. Dies without one.
start_wm() {
  local try
  for try in 1 2; do
    XDG_CONFIG_HOME="$TMP/config" openbox --sm-disable >>"$TMP/openbox.log" 2>&1 &
    WM_PID="$WM_PID $!"
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      sleep 0.1
    done
    log "no window manager on $DISPLAY after 10 s (try $try):"
    sed 's/^/openbox: /' "$TMP/openbox.log" | tail -n 5 | tee -a "$OUT/log.txt"
  done
  die "openbox did not start on $DISPLAY"
}

# frame WIN: "x y w h" of the window with the window manager's frame around
# it, then the inside's size and the frame's left and top width:
# "x y w h cw ch left top"; empty until the window is framed.
frame() {
  local ax ay w h l r t b
  read -r ax ay w h < <(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $4 }
    /Absolute upper-left Y/ { y = $4 } /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | awk -F' = ' 'NF == 2 { gsub(/,/, "", $2); print $2 }')
  [ -n "${b:-}" ] && [ -n "${h:-}" ] && echo "$((ax - l)) $((ay - t)) $((w + l + r)) $((h + t + b)) $w $h $l $t"
}
# find_window NAME SECONDS: id of the visible window whose title matches.
find_window() {
  timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1
}
key() { timeout 5 xdotool key --delay 60 "$@"; }
geometry() { timeout 5 xdotool getwindowgeometry --shell "$1"; }

# wait_for_exit SECONDS: waits that long at most for the game to end; sets RC
# to its exit code, or to 124 while it still runs.
wait_for_exit() {
  RC=124
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$GAME_PID" 2>/dev/null; then
      wait "$GAME_PID"
      # shellcheck disable=SC2034 # read by the scripts
      RC=$?
      GAME_PID=""
      return
    fi
    sleep 0.1
  done
}

# finish WHERE: the closing lines of a run, with the game's last words when a
# check failed; exits 1 then.
finish() {
  log "screenshots in $OUT"
  if [ "$FAILURES" -gt 0 ]; then
    log "$FAILURES check(s) failed$1"
    last_words
    exit 1
  fi
  log "all checks$1 passed"
}

# Two players at two machines: each has an X server of its own with a
# window manager.
# on DISPLAY CMD...: runs a command against one of them.
on() {
  local d=$1
  shift
  DISPLAY=$d "$@"
}
# desktop VAR: a display with its window manager; sets the variable named
# VAR to it. The programs started there draw on it, whatever the caller's
# shell says.
ALL_XVFB=""
desktop() {
  unset QT_QPA_PLATFORM QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
  start_display
  local pids=$XVFB_PID
  start_wm
  printf -v "$1" '%s' "$DISPLAY"
  XVFB_PID="$ALL_XVFB $pids"
  ALL_XVFB=$XVFB_PID
}

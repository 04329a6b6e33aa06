# Sourced by realwindow.sh: gamepad_step plugs a virtual pad in while the game
# runs and plays with it. The first pad drives the left bat, so holding its
# D-pad up moves that bat by more than one step (the press and its repeats);
# its Start button pauses and resumes. It needs /dev/uinput to make the pad
# and a running udev to announce it; without them it says so and is skipped.
# VIRTUAL_PAD names the program that makes the pad.

gamepad_step() {
  if [ ! -w /dev/uinput ]; then
    log "skipped: gamepad step (no writable /dev/uinput here)"
    return 0
  fi
  if [ ! -S /run/udev/control ]; then
    log "skipped: gamepad step (udev is not running, nothing would announce the pad)"
    return 0
  fi
  if [ ! -x "${VIRTUAL_PAD:-}" ]; then
    fail "gamepad step: no virtual pad program (VIRTUAL_PAD)"
    return 0
  fi

  local node="" pad_in pad_out pad_pid attempt bat0 bat1 moved=0 d_play d_pause d_resumed shot_file
  coproc PAD { "$VIRTUAL_PAD" 2>&1; }
  pad_out=${PAD[0]} pad_in=${PAD[1]} pad_pid=$PAD_PID
  read -r -t 5 node <&"$pad_out"
  if [ -z "$node" ] || [ ! -e "$node" ]; then
    fail "gamepad step: the virtual pad did not plug in (${node:-no answer})"
    return 0
  fi
  log "virtual pad at $node"
  # udev announces the pad and the game opens it; give both a moment.
  sleep 1
  if grep -q "gamepad $node cannot be opened" "$TMP/game.log" 2>/dev/null; then
    fail "gamepad step: the game could not open $node: $(grep "gamepad $node" "$TMP/game.log")"
  else
    for attempt in 1 2 3; do
      ball_moves "13-before-pad-$attempt" far
      bat0=$(topmost "$LAST_SHOT" $((CX + 20)) $((CY + 88)) 448 255 255 0)
      echo up >&"$pad_in"
      sleep 0.7
      echo centre >&"$pad_in"
      sleep 0.2
      shot_file=$(shot "14-pad-up-$attempt")
      bat1=$(topmost "$shot_file" $((CX + 20)) $((CY + 88)) 448 255 255 0)
      log "left bat top at $bat0, after the pad's D-pad held up at $bat1"
      # One step is 15 px; more than that shows the repeat of a held pad.
      if [ "$bat0" -ge 0 ] && [ "$bat1" -ge 0 ] && [ "$bat1" -lt $((bat0 - 15)) ]; then moved=1 && break; fi
      # A bat already at the top cannot show it: bring it down first.
      key s s s s s s s s s s
    done
    if [ "$moved" = 1 ]; then pass "left bat follows the first pad's D-pad"; else fail "left bat did not follow the pad"; fi

    for attempt in 1 2 3; do
      ball_moves "15-before-pad-pause-$attempt" far
      d_play=$(dark "$LAST_SHOT" "$CX" "$CY" 550 173)
      echo start >&"$pad_in"
      sleep 0.4
      d_pause=$(dark "$(shot "16-pad-paused-$attempt")" "$CX" "$CY" 550 173)
      [ "$d_pause" -gt $((d_play + 1000)) ] && break
    done
    if [ "$d_pause" -gt $((d_play + 1000)) ]; then
      pass "the pad's Start pauses"
      echo start >&"$pad_in"
      sleep 0.4
      d_resumed=$(dark "$(shot 17-pad-resumed)" "$CX" "$CY" 550 173)
      if [ "$d_resumed" -lt $((d_play + 300)) ]; then pass "the pad's Start resumes"; else fail "still paused after the pad's Start"; fi
    else
      fail "no pause on the pad's Start"
    fi
  fi

  # Unplugged: the pad's program ends with its input.
  exec {pad_in}>&-
  wait "$pad_pid" 2>/dev/null
  if kill -0 "$GAME_PID" 2>/dev/null; then pass "game runs on after the pad is unplugged"; else fail "game ended with the pad"; fi
}

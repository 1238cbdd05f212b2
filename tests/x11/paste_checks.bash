# Sourced by the real-window Paste tests (X11 and Wayland), after `common.bash`. They define
# shot NAME (a screenshot to $work/NAME.png), look NAME WHAT (x11/look.py on it), keys (Ctrl+V to
# the window), start_window (the program on red.png, its id in $window), progress_strip NAME (a
# fingerprint of where the progress bar moves) and own_clipboard (the owner, its id in $owner).

stop_window() { kill "$window"; wait "$window" 2>/dev/null || true; }

# wait_for WHAT VALUE SECONDS: until the screen shows it.
wait_for() {
  for _ in $(seq 1 $(($3 * 4))); do
    shot waited
    [ "$(look waited "$1")" = "$2" ] && return 0
    sleep 0.25
  done
  return 1
}

# An owner that answers at once: the image is pasted, and nothing is said.
check_pasted_at_once() {
  start_window
  keys
  wait_for shows blue 10 || fail "the owner's image was not pasted"
  [ "$(look waited status)" = ready ] || fail "a paste that worked said something: $(look waited status)"
  stop_window
}

# The owner stops answering after Ctrl+V: the window paints while it waits (its busy text stays,
# its progress bar moves), then says so; the image stays. The window is left running.
check_never_answers_while_painting() {
  start_window
  kill -STOP "$owner"
  keys
  sleep 0.8; shot wait1
  sleep 0.6; shot wait2
  [ "$(look wait1 status)" = busy ] || fail "the window did not say it was reading: $(look wait1 status)"
  [ "$(look wait2 status)" = busy ] || fail "the busy text went early: $(look wait2 status)"
  [ "$(progress_strip wait1)" != "$(progress_strip wait2)" ] || fail "the window stopped painting while it waited"
  wait_for status message 10 || fail "no word after the owner never answered"
  [ "$(look waited shows)" = red ] || fail "the image changed although nothing came"
}

# An owner that answers after a second and a half, within the bound: pasted, no word.
check_slow_owner() {
  start_window
  kill -STOP "$owner"
  keys
  sleep 1.5; shot slow
  [ "$(look slow status)" = busy ] || fail "the window did not say it was reading: $(look slow status)"
  kill -CONT "$owner"
  wait_for shows blue 10 || fail "the slow owner's image was not pasted"
  [ "$(look waited status)" = ready ] || fail "a slow paste said something: $(look waited status)"
}

#!/usr/bin/env bash
# The program as a user starts and ends it: a file named like an option opens after "--"; the
# file dialog's own state (Qt keeps it in QtProject.conf) leaves no trace once the window closes,
# unless the settings are kept (DeleteSettingsOnExit=0).
# $1: the directory of the kestrin binary, $2: the build directory (unused).
set -euo pipefail
kestrin="$1/kestrin"
source "$(dirname "$0")/common.bash"
"$py" -c '
import sys
from PIL import Image
Image.new("RGB", (64, 48), (40, 90, 200)).save(sys.argv[1], "PNG")
' "$work/--help"

keys() { "$py" "$(dirname "$0")/send_keys.py" "$@"; }
toplevels() { xwininfo -root -children 2>/dev/null | grep '^ *0x.*"' | awk '{print $1}' | sort || true; }
title() { xwininfo -root -tree 2>/dev/null | grep -o '"[^"]* - ケストリン"' | head -1 || true; }
config="$HOME/.config"

# Starts the program on ./--help, opens the file dialog with Ctrl+O, leaves it with Escape and
# closes the window; the program must end.
session() {
  (cd "$work" && exec "$kestrin" -- --help) & local pid=$!
  started+=("$pid")
  for _ in $(seq 1 120); do [ -n "$(frame)" ] && break; sleep 0.5; done
  [ -n "$(frame)" ] || fail "no window"
  [ "$(title)" = '"--help - ケストリン"' ] || fail "title: $(title)"
  local before dialog=""
  before=$(toplevels)
  keys "$(frame)" ctrl+o
  for _ in $(seq 1 120); do
    dialog=$(comm -13 <(echo "$before") <(toplevels) | head -1)
    [ -n "$dialog" ] && break
    sleep 0.5
  done
  [ -n "$dialog" ] || fail "Ctrl+O did not open the file dialog"
  # Escape again until the dialog is gone: on a loaded machine it may not take keys yet.
  for _ in $(seq 1 30); do
    sleep 1
    [ -z "$(comm -13 <(echo "$before") <(toplevels))" ] && break
    keys "$dialog" Escape || true
  done
  [ -z "$(comm -13 <(echo "$before") <(toplevels))" ] || fail "Escape did not close the file dialog"
  "$py" "$(dirname "$0")/close_window.py" "$(frame)"
  for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  if kill -0 "$pid" 2>/dev/null; then fail "the program did not end when its window closed"; fi
  wait "$pid" || fail "the program ended with status $?"
}

session
left=$(find "$config" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "settings left behind: $left"

mkdir -p "$config/Quillmere"
printf '[Settings]\nDeleteSettingsOnExit=0\n' > "$config/Quillmere/ケストリン.conf"
session
[ -f "$config/QtProject.conf" ] || fail "QtProject.conf removed although the settings are kept"
grep -q lastVisited "$config/QtProject.conf" || fail "the file dialog's state was not kept"
echo "options and settings: all checks passed"

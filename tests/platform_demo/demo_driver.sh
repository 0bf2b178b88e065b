#!/usr/bin/env bash
# Runs tools/platform_demo on a private Xvfb: its window shows the animated pattern (green
# rises from 0 at the top to 63 at the bottom of the 320 x 240 picture, in 5-6-5), and
# File, Exit (keys through XTEST with the pointer in the window) ends it with status 0.
#   demo_driver.sh PLATFORM_DEMO
set -euo pipefail
demo=$1
work=$(mktemp -d)
demo_pid="" xvfb_pid=""
fail() { echo "FAIL (platform demo): $*" >&2; cat "$work/demo.err" >&2 || true; exit 1; }
source "$(dirname "$0")/../support/xvfb_session.sh"
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
require_tools Xvfb xdotool xwininfo import convert python3
start_xvfb 1024x768x24
unset MORAVEL_DISPLAY MORAVEL_SCREEN_DEPTH

"$demo" 2>"$work/demo.err" &
demo_pid=$!
find_window() { wid=$(xdotool search --onlyvisible --name '^Moravel platform demo$' | head -n1); [ -n "$wid" ]; }
poll 20 find_window || fail "no window"

# The picture fills the client area below the menu bar: the bottom 240 rows of the window.
read -r x y w h < <(window_geometry "$wid")
[ "$w" -eq 320 ] || fail "window is $w wide, not 320"
client_y=$(( y + h - 240 ))
pattern_shown() {
  screenshot_rgb "$x" "$client_y" 320 240 "$work/client.rgb" &&
    python3 - "$work/client.rgb" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
def green(row, col): return data[(row * 320 + col) * 3 + 1]
for row in range(240):
    g6 = row * 63 // 240
    want = (g6 << 2) | (g6 >> 4)
    # The white bar is 8 pixels wide, so it covers at most one of the two columns.
    if want not in (green(row, 40), green(row, 200)):
        sys.exit(1)
PY
}
poll 15 pattern_shown || fail "the client does not show the pattern"

xdotool mousemove --window "$wid" 10 10
xdotool key alt+f
# The open menu is a new visible toplevel window named after the program.
poll 10 sh -c 'xdotool search --onlyvisible --name "^platform_demo\$" | grep -q .' ||
  fail "File did not open"
xdotool key x
poll 20 sh -c "! kill -0 $demo_pid 2>/dev/null" || fail "File, Exit did not end the demo"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "platform demo: pattern shown, File, Exit ended it"

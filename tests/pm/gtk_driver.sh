#!/usr/bin/env bash
# Drives the gtk backend through pm_gtk_app on a private Xvfb server (no window manager):
#   gtk_driver.sh SCENARIO PM_GTK_APP X11_DELETE_WINDOW
# Scenarios: appear_and_exit, wm_close, move_resize_map, sigint, close_at_end.
# Missing tools fail the test; they are never skipped.
set -euo pipefail

scenario=$1 app=$2 delete_window=$3
work=$(mktemp -d)
app_pid="" xvfb_pid=""
fail() { echo "FAIL ($scenario): $*" >&2; echo "--- app log" >&2; cat "$work/log" >&2 || true
         echo "--- trace" >&2; cat "$work/trace" >&2 || true; exit 1; }
source "$(dirname "$0")/../support/xvfb_session.sh"
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
require_tools Xvfb xdotool xwininfo import convert

# A server of our own, on a display number it holds the lock of.
start_xvfb 1024x768x24
export NO_AT_BRIDGE=1 MORAVEL_TRACE="$work/trace"
# GTK keeps caches for the life of the process; they are not leaks of ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset MORAVEL_DISPLAY

# Waits up to 60 s for a line of the app log matching an extended regular expression.
log_has() { grep -Eq -- "$1" "$work/log" 2>/dev/null; }
wait_log() { poll 60 log_has "$1" || fail "no log line matching '$1'"; }
# Waits up to 60 s for the app to end; fails unless its status is 0.
app_gone() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_exit() {
  poll 60 app_gone || fail "the program did not end"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}
# The colour of a root window pixel as RRGGBB.
pixel() { convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n1 | tr -d '#'; }
# The virtual screen's pattern: red where x is odd, green where y is odd.
pattern() { printf '%02X%02X00' $(( $1 & 1 ? 255 : 0 )) $(( $2 & 1 ? 255 : 0 )); }
expect_pixel() {
  local got; got=$(pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "pixel ($1,$2) is $got, expected $3"
}
screenshot() { import -window root "$work/shot.png"; }
# A fresh screenshot shows the colour at the pixel.
shows_pixel() { screenshot && [ "$(pixel "$1" "$2")" = "$3" ]; }
# A fresh screenshot shows the pattern at the corners of the rectangle and one pixel inside;
# otherwise `mismatch` names the first pixel that differs.
shows_pattern_at_client() {  # left top width height, in root coordinates
  local l=$1 t=$2 r=$(( $1 + $3 - 1 )) b=$(( $2 + $4 - 1 )) got
  screenshot || return 1
  for p in "$l $t" "$r $t" "$l $b" "$r $b" "$(( l + 7 )) $(( t + 3 ))"; do
    set -- $p
    got=$(pixel "$1" "$2")
    [ "$got" = "$(pattern "$1" "$2")" ] || { mismatch="pixel ($1,$2) is $got"; return 1; }
  done
}
# Waits up to 30 s for the client to show the pattern.
expect_pattern_at_client() {
  mismatch="no screenshot"
  poll 30 shows_pattern_at_client "$@" || fail "client at $1,$2 ${3}x$4: $mismatch"
}
# A menu is up: GTK shows it in a visible override-redirect window.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}

start_app() {
  "$app" "$work/log" "$@" 2>"$work/stderr" &
  app_pid=$!
  wait_log '^vrn '
  wid=$(xdotool search --name '^Moravel test window$' | head -n1)
  [ -n "$wid" ] || fail "no window titled 'Moravel test window'"
  menu=$(sed -n 's/^sys .* menu=\([0-9]*\) .*/\1/p' "$work/log")
  [ -n "$menu" ] && [ "$menu" -gt 0 ] || fail "no menu bar height"
  grep -q '^sys border=0,0 title=0 menu=[0-9]* screen=1024x768$' "$work/log" || fail "system values"
}

geometry() {  # prints "x y width height" of the toplevel on the root window
  xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
toplevel_at() { [ "$(geometry)" = "$*" ]; }
vrn_count_above() { [ "$(grep -c '^vrn ' "$work/log")" -gt "$1" ]; }
# The latest notification matches an extended regular expression. Other lines of the app
# log (the painter's) may come after it, and the server may send more than one
# notification for one change: only the newest counts.
last_vrn_is() { grep '^vrn ' "$work/log" | tail -n1 | grep -Eq -- "$1"; }

case $scenario in
  appear_and_exit)
    start_app
    # Centred: frame of 320 x (240 + menu) at PM (352, (768 - height) / 2).
    height=$(( 240 + menu )); pm_y=$(( (768 - height) / 2 )); top=$(( 768 - pm_y - height ))
    poll 30 toplevel_at 352 "$top" 320 "$height" || fail "toplevel at $(geometry)"
    # The server may have placed the toplevel before the app has handled the notification.
    wait_log "^vrn x=352 y=$pm_y cx=320 cy=240 rects=1 \[0,0,320,240\]$"
    grep -q "^window created title='Moravel test window' " "$work/trace" || fail "trace: created"
    grep -q "^window pos title='Moravel test window' x=352 y=$pm_y cx=320 cy=$height client_cx=320 client_cy=240$" \
      "$work/trace" || fail "trace: position"
    # The client shows the virtual screen under it, exactly where the client is.
    client_top=$(( top + menu ))
    expect_pattern_at_client 352 "$client_top" 320 240
    [ "$(pixel 351 $(( client_top + 5 )))" != "$(pattern 351 $(( client_top + 5 )))" ] ||
      fail "the pattern shows left of the client"
    # A change of the virtual screen from another thread is redrawn.
    wait_log '^painted '
    read -r bx by < <(sed -n 's/^painted x=\([0-9]*\) y=\([0-9]*\) .*/\1 \2/p' "$work/log")
    [ "$bx $by" = "$(( 352 + 160 - 16 )) $(( client_top + 120 - 16 ))" ] || fail "block at $bx,$by"
    poll 30 shows_pixel $(( bx + 16 )) $(( by + 16 )) 0000FF || fail "the block was not redrawn"
    expect_pixel "$bx" "$by" 0000FF
    expect_pixel $(( bx + 31 )) $(( by + 31 )) 0000FF
    expect_pixel $(( bx - 1 )) "$by" "$(pattern $(( bx - 1 )) "$by")"
    # File, Exit through the mnemonics.
    # --sync returns once the pointer is there; the key presses come after it.
    xdotool mousemove --sync --window "$wid" 100 $(( menu + 100 ))
    xdotool key alt+f
    poll 30 menu_open || fail "alt+f opened no menu"
    xdotool key x
    wait_log '^command 259$'
    wait_exit
    grep -q "^dispatch hwnd=0x[0-9a-f]* msg=0x0020 mp1=0x103 mp2=0x2$" "$work/trace" ||
      fail "trace: WM_COMMAND dispatch"
    ;;
  wm_close)
    start_app
    "$delete_window" "$wid"
    wait_log '^close$'
    wait_exit
    grep -q "^dispatch hwnd=0x[0-9a-f]* msg=0x0029 mp1=0x0 mp2=0x0$" "$work/trace" ||
      fail "trace: WM_CLOSE dispatch"
    ;;
  move_resize_map)
    start_app
    xdotool windowmove "$wid" 100 50
    pm_y=$(( 768 - 50 - 240 - menu ))
    wait_log "^vrn x=100 y=$pm_y cx=320 cy=240 rects=1 \[0,0,320,240\]$"
    expect_pattern_at_client 100 $(( 50 + menu )) 320 240
    xdotool windowsize "$wid" 400 300
    wait_log "^vrn x=100 y=$(( 768 - 50 - 300 )) cx=400 cy=$(( 300 - menu )) rects=1 \[0,0,400,$(( 300 - menu ))\]$"
    expect_pattern_at_client 100 $(( 50 + menu )) 400 $(( 300 - menu ))
    # Partly off screen: only the part within the screen is visible.
    xdotool windowmove "$wid" 824 50
    wait_log "^vrn x=824 y=$(( 768 - 50 - 300 )) cx=400 cy=$(( 300 - menu )) rects=1 \[0,0,200,$(( 300 - menu ))\]$"
    lines=$(grep -c '^vrn ' "$work/log")
    xdotool windowunmap "$wid"
    poll 60 vrn_count_above "$lines" || fail "no notification after unmap"
    poll 60 last_vrn_is ' rects=0$' || fail "no empty region after unmap: $(grep '^vrn ' "$work/log" | tail -n1)"
    lines=$(grep -c '^vrn ' "$work/log")
    xdotool windowmap "$wid"
    poll 60 vrn_count_above "$lines" || fail "no notification after map"
    poll 60 last_vrn_is "^vrn x=824 .* rects=1 \[0,0,200,$(( 300 - menu ))\]$" ||
      fail "no region after map: $(grep '^vrn ' "$work/log" | tail -n1)"
    "$delete_window" "$wid"
    wait_exit
    ;;
  sigint)
    start_app
    kill -INT "$app_pid"
    wait_log '^close$'
    wait_exit
    ;;
  close_at_end)
    MORAVEL_CLOSE_AT_END=1 start_app --thread 700
    wait_log '^close$'
    wait_exit
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"

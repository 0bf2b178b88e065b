# Test support for driving X programs (sourced by bash test drivers): a private Xvfb server
# without a window manager, polling with a deadline, window geometry and screenshots.
# The sourcing script sets `work` (a scratch folder) and defines `fail MESSAGE...` first.

# Fails (never skips) when a tool the test needs is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
  done
}

# Starts Xvfb on a free display (-displayfd avoids races on the number) and exports DISPLAY.
# Sets xvfb_pid; the caller's exit trap ends the server.
start_xvfb() {  # WIDTHxHEIGHTxDEPTH
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
  xvfb_pid=$!
  poll 10 test -s "$work/display" || { cat "$work/xvfb.err" >&2; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Runs a command every 0.1 s until it succeeds (status 0) or SECONDS have passed (status 1).
poll() {  # SECONDS COMMAND...
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 ))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# "x y width height" of a window on the root window.
window_geometry() {  # WINDOW-ID
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# Writes a rectangle of the root window as packed 8-bit RGB, top row first.
screenshot_rgb() {  # X Y WIDTH HEIGHT FILE
  import -window root "$work/root.png" &&
    convert "$work/root.png" -crop "$3x$4+$1+$2" +repage -depth 8 "rgb:$5"
}

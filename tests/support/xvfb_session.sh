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

# Starts Xvfb and exports DISPLAY; sets xvfb_pid (the caller's exit trap calls stop_xvfb).
# The display number is random in a high range and given explicitly, so that the server
# takes the lock file of that number: with -displayfd choosing the lowest free number, Xvfb
# takes no lock, and two servers started at once (or one starting while another shuts down)
# can share a number and lose each other's sockets. A number that is taken is retried.
# -noreset: by default the server resets when its last client leaves, and a reset closes
# every connection, also one still being set up; a program connecting while the test's
# xdotool leaves would then find its connection closed before the server's first answer.
start_xvfb() {  # WIDTHxHEIGHTxDEPTH
  local attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    xvfb_number=$(( 100 + RANDOM % 900 ))
    Xvfb ":$xvfb_number" -screen 0 "$1" -nolisten tcp -noreset 2>"$work/xvfb.err" &
    xvfb_pid=$!
    if poll 10 xvfb_ready_or_gone && xvfb_owned; then
      export DISPLAY=":$xvfb_number"
      return 0
    fi
    stop_xvfb
  done
  cat "$work/xvfb.err" >&2
  fail "Xvfb did not start"
}
# Ends the server and waits for it, so that its number is free only once it is gone.
stop_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
# The lock of the number names our server, which answers there.
xvfb_owned() {
  kill -0 "$xvfb_pid" 2>/dev/null &&
    [ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X$xvfb_number-lock")" = "$xvfb_pid" ] &&
    DISPLAY=":$xvfb_number" xdotool getdisplaygeometry >/dev/null 2>&1
}
xvfb_ready_or_gone() { xvfb_owned || ! kill -0 "$xvfb_pid" 2>/dev/null; }
# A killed server leaves its lock and socket behind. Removes them while the lock still names
# the server, so that one that has taken the number since keeps its own.
forget_killed_xvfb() {  # NUMBER PID
  [ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock")" = "$2" ] || return 0
  rm -f "/tmp/.X$1-lock" "/tmp/.X11-unix/X$1"
}

# Runs a command every 0.1 s until it succeeds (status 0) or SECONDS have passed (status 1).
# MORAVEL_TEST_TIME_SCALE (a whole number, default 1) multiplies the deadline for slow
# builds such as the thread sanitizer's.
poll() {  # SECONDS COMMAND...
  local deadline=$(( $(date +%s%N) + $1 * ${MORAVEL_TEST_TIME_SCALE:-1} * 1000000000 ))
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

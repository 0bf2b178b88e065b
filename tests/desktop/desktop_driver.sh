#!/usr/bin/env bash
# The player as a desktop application, as a user installs and starts it:
#   desktop_driver.sh SCENARIO BUILD_DIR X11_DELETE_WINDOW
# Scenarios:
#   keys             Esc, q and Ctrl+Q each close the window under a window manager, status 0;
#                    the window is unmapped before the end beep
#   fullscreen       f, F11 and a double-click toggle fullscreen (the picture over the whole
#                    screen), Esc leaves it, also when the window manager chose it, and
#                    quits only in a normal window
#   install          `cmake --install` into a temporary prefix; the installed player plays
#                    from another folder, headless and in a window, loading its modules from
#                    the prefix; the desktop entry validates; the man page renders;
#                    xdg-open plays an AVI file through the entry
#   package          the package cpack builds unpacks into a temporary root and plays there
#   launcher         the launcher plays a file (named or by file:// URI), paced, with its log in the
#                    state folder, and shows a failure's reason and the log's name in a
#                    dialog when no terminal is attached, in valid UTF-8 whatever the name
#   launcher_terminal from a terminal: the reason and the log's name on it, no dialog
#   launcher_open_log the dialog's "Open the Log" gives the run's log to the desktop's viewer
#   launcher_chooser without a file, a file chooser: cancelling ends with 0, a choice plays
#   launcher_logs    two runs at once keep two whole logs; the newest 20 are kept; a killed
#                    launcher's run folder is settled
#   launcher_signals TERM while playing reaches the player; TERM and HUP with the failure
#                    dialog up end the launcher, which signals nobody then
#   eight_bit_screen an X screen without a true-colour visual ends the run with a line on
#                    stderr and status 1, before any window
# Missing tools fail.
set -euo pipefail

scenario=$1 build=$2 delete_window=$3
here=$(cd "$(dirname "$0")" && pwd)
player=$build/moravel launcher=$build/moravel-launch

work=$(mktemp -d)
xvfb_pid="" wm_pid="" child_pid="" openbox_options=()
cleanup() {
  [ -n "$child_pid" ] && kill "$child_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($scenario): $*" >&2
  for f in xvfb.err wm.log stderr tenvok.log trace; do
    [ -s "$work/$f" ] && { echo "--- $f" >&2; grep -v '^frame shown' "$work/$f" | tail -n 30 >&2; }
  done
  exit 1
}
# shellcheck source=../support/xvfb_session.sh
source "$here/../support/xvfb_session.sh"

export NO_AT_BRIDGE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # GTK's caches
unset MORAVEL_DISPLAY MORAVEL_CODEC_PATH MORAVEL_CLOSE_AT_END MORAVEL_SCREEN_DEPTH \
      MORAVEL_SCREEN_DUMP MORAVEL_TRACE

require_tools ffmpeg
make_movie() {  # FILE FRAMES
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=160x120:rate=25" -frames:v "$2" \
         -c:v msmpeg4 -vtag DIV3 "$1" || fail "ffmpeg could not make the movie"
}
# A movie that keeps playing while the test acts: the player draws as fast as it decodes,
# so a short clip is copied many times over (quick to make, long to play).
make_long_movie() {  # FILE
  make_movie "$work/clip.avi" 250
  ffmpeg -nostdin -v error -y -stream_loop 799 -i "$work/clip.avi" -c copy "$1" ||
    fail "ffmpeg could not lengthen the clip"
}

start_window_manager() {
  require_tools openbox xprop
  openbox --sm-disable "${openbox_options[@]}" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  poll 20 wm_running || fail "openbox did not start"
}

# The window's map state on the X server: xdotool finds a window as soon as it exists, and
# it shows nothing until the window manager has mapped it ("IsViewable"). A failure to see a
# frame says which, with the window manager's log.
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: //p'; }

# Starts the player on movie.avi, traced, and waits for its window (`wid`) and a frame; then
# activates it with the pointer inside, for XTEST keys and clicks (GTK ignores synthetic
# events).
start_playing() {  # WHEN (for the messages)
  : >"$work/trace"
  (cd "$work" && MORAVEL_TRACE="$work/trace" exec "$player" movie.avi) 2>"$work/stderr" &
  child_pid=$!
  find_window() { wid=$(xdotool search --name '^Moravel v0\.0\.1-test' 2>/dev/null | head -n1); [ -n "$wid" ]; }
  poll 20 find_window || fail "no player window $1"
  poll 20 grep -q '^frame shown' "$work/trace" || fail "no frame $1 (window: $(map_state "$wid"))"
  timeout 10 xdotool windowactivate --sync "$wid" 2>/dev/null || true
  xdotool mousemove --window "$wid" 40 60
}

# The launcher's logs: logs/ of the state folder, and the names of the run logs there.
export XDG_STATE_HOME=$work/state
logs=$work/state/moravel/logs
run_logs() { find "$logs" -maxdepth 1 -name '[0-9]*-[0-9]*-[0-9]*.log' -printf '%f\n' 2>/dev/null | sort; }
last_line_is_the_end() { [ -s "$1" ] && tail -n 1 "$1" | grep -q '^ds_fill_buffer: EOF reached\|^File not found'; }
find_dialog() { wid=$(xdotool search --onlyvisible --name '^Moravel$' 2>/dev/null | head -n1); [ -n "$wid" ]; }

# Waits for the child to end; sets `status`.
wait_child() {
  poll 30 sh -c "! kill -0 $child_pid 2>/dev/null" || fail "$1 did not end"
  status=0
  wait "$child_pid" || status=$?
  child_pid=""
}

# Does the player's process map a file under DIR? (LD_DEBUG=files names each library loaded.)
loaded_from() {  # STDERR_FILE NAME DIR
  grep -E "file=[^ ]*$2 " "$1" | grep -q "file=$3/" ||
    fail "$2 was not loaded from $3: $(grep -E "file=[^ ]*$2 " "$1" | head -n 2)"
}

case $scenario in
keys)
  require_tools Xvfb xdotool
  make_long_movie "$work/movie.avi"
  start_xvfb 1024x768x24
  start_window_manager
  for key in Escape q ctrl+q; do
    start_playing "before $key"
    xdotool key "$key"
    wait_child "the player after $key"
    [ "$status" -eq 0 ] || fail "$key: exit status $status"
    grep -qx 'beep hz=2200 ms=10' "$work/trace" || fail "$key: no shutdown beep"
    # The window is off the server's screen before the beep, which may wait on the sound server.
    order=$(grep -E "^(window hidden|beep hz=2200)" "$work/trace" | cut -d' ' -f1,2 | tr '\n' ,)
    [ "$order" = "window hidden,beep hz=2200," ] || fail "$key: hidden and beep in the order '$order'"
    [ ! -s "$work/stderr" ] || fail "$key: stderr: $(cat "$work/stderr")"
  done
  ;;

fullscreen)
  require_tools Xvfb xdotool
  make_long_movie "$work/movie.avi"
  start_xvfb 1024x768x24
  # Super+F12 makes openbox itself toggle fullscreen, as a window manager's own menu does.
  cat >"$work/rc.xml" <<'XML'
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="W-F12"><action name="ToggleFullscreen"/></keybind></keyboard>
</openbox_config>
XML
  openbox_options=(--config-file "$work/rc.xml")
  start_window_manager
  start_playing "at first"
  fullscreen() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
  normal() { ! fullscreen; }
  # A frame drawn since trace line FROM over the whole screen: the menu bar is hidden and
  # the picture stretched.
  whole_screen_since() { tail -n "+$1" "$work/trace" | grep -qx 'frame shown x=0 y=0 cx=1024 cy=768'; }
  # Each action, the state it must lead to; the player keeps playing throughout.
  for step in "key f:fullscreen" "key f:normal" "key F11:fullscreen" "key Escape:normal" \
              "click --repeat 2 --delay 80 1:fullscreen" "click --repeat 2 --delay 80 1:normal" \
              "key super+F12:fullscreen" "key Escape:normal"; do
    action=${step%%:*} state=${step##*:}
    from=$(( $(wc -l <"$work/trace") + 1 ))
    # shellcheck disable=SC2086
    xdotool $action
    poll 20 "$state" || fail "'$action' did not lead to $state"
    if [ "$state" = fullscreen ]; then
      poll 20 whole_screen_since "$from" || fail "'$action': no frame over the whole screen"
    fi
    kill -0 "$child_pid" 2>/dev/null || fail "the player ended after '$action'"
  done
  xdotool key Escape
  wait_child "the player after Esc in a normal window"
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ ! -s "$work/stderr" ] || fail "stderr: $(cat "$work/stderr")"
  ;;

install)
  require_tools cmake desktop-file-validate man Xvfb
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed"
  for f in bin/moravel bin/moravel-launch lib/moravel/moravel-pm-gtk.so \
           lib/moravel/codecs/vfw-avcodec.so lib/moravel/codecs/divxc32.dll \
           share/applications/moravel.desktop share/man/man1/moravel.1.gz \
           share/man/man1/moravel-launch.1.gz share/doc/moravel/copyright \
           share/metainfo/example.c_seed_f18c6da5.moravel.metainfo.xml \
           share/icons/hicolor/scalable/apps/moravel.svg \
           share/icons/hicolor/48x48/apps/moravel.png share/icons/hicolor/256x256/apps/moravel.png; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
  done
  desktop-file-validate "$prefix/share/applications/moravel.desktop" >"$work/validate" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/validate")"
  grep -qx 'MimeType=video/x-msvideo;video/avi;video/x-avi;' \
    "$prefix/share/applications/moravel.desktop" || fail "the entry's MimeType"
  grep -qxF "Exec=$prefix/bin/moravel-launch %f" "$prefix/share/applications/moravel.desktop" ||
    fail "the entry's Exec: $(grep '^Exec' "$prefix/share/applications/moravel.desktop")"
  for page in moravel moravel-launch; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" >"$work/man.txt" 2>"$work/man.err" ||
      fail "man -l $page failed: $(cat "$work/man.err")"
    [ ! -s "$work/man.err" ] || fail "man -l $page warns: $(cat "$work/man.err")"
    for heading in NAME SYNOPSIS 'EXIT STATUS' ENVIRONMENT; do
      grep -q "^$heading" "$work/man.txt" || fail "the man page of $page has no $heading"
    done
  done

  make_movie "$work/movie.avi" 5
  mkdir "$work/elsewhere"
  (cd "$work/elsewhere" && MORAVEL_DISPLAY=headless LD_DEBUG=files exec "$prefix/bin/moravel" \
     ../movie.avi) 2>"$work/stderr" || fail "the installed player failed headless"
  grep -q '^ds_fill_buffer: EOF reached' "$work/elsewhere/tenvok.log" || fail "headless: no end"
  loaded_from "$work/stderr" divxc32.dll "$prefix/lib/moravel/codecs"

  start_xvfb 1024x768x24
  (cd "$work/elsewhere" && MORAVEL_CLOSE_AT_END=1 MORAVEL_TRACE="$work/trace" LD_DEBUG=files \
     exec "$prefix/bin/moravel" ../movie.avi) 2>"$work/stderr" || fail "the installed player failed in a window"
  loaded_from "$work/stderr" moravel-pm-gtk.so "$prefix/lib/moravel"
  [ "$(grep -c '^frame shown' "$work/trace")" -ge 1 ] || fail "no frame shown in the window"

  # xdg-open finds the entry for AVI files (the install refreshed the prefix's desktop
  # database) and starts the launcher by its absolute path, not on PATH; the launcher's log
  # goes to the state folder.
  require_tools xdg-open xdg-mime
  [ -s "$prefix/share/applications/mimeinfo.cache" ] || fail "the install left no desktop database"
  export HOME=$work/home XDG_DATA_HOME=$prefix/share XDG_STATE_HOME=$work/state
  export XDG_CONFIG_HOME=$work/home/.config
  mkdir -p "$HOME"
  [ "$(xdg-mime query default video/x-msvideo)" = moravel.desktop ] ||
    fail "xdg-mime: video/x-msvideo opens with '$(xdg-mime query default video/x-msvideo)'"
  (cd "$work/elsewhere" && MORAVEL_CLOSE_AT_END=1 exec xdg-open ../movie.avi) \
    >"$work/xdg-open.log" 2>&1 || fail "xdg-open failed: $(cat "$work/xdg-open.log")"
  ended() { grep -q '^ds_fill_buffer: EOF reached' "$work/state/moravel/tenvok.log" 2>/dev/null; }
  poll 30 ended || fail "xdg-open did not play the movie into the state folder's log"
  ;;

package)
  require_tools cpack dpkg-deb dpkg-shlibdeps
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 5 "$work/cpack.log")"
  deb=$(ls "$work"/pkg/moravel_*.deb) || fail "no package"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libavcodec libswscale libgtk-3 libc6; do
    [[ $depends == *$lib* ]] || fail "the package does not depend on $lib: $depends"
  done
  dpkg-deb -x "$deb" "$work/root"
  make_movie "$work/movie.avi" 5
  (cd "$work" && MORAVEL_DISPLAY=headless LD_DEBUG=files exec "$work/root/usr/bin/moravel" \
     movie.avi) 2>"$work/stderr" || fail "the packaged player failed"
  loaded_from "$work/stderr" divxc32.dll "$work/root/usr/lib/moravel/codecs"
  ;;

launcher)
  require_tools Xvfb xdotool iconv
  make_movie "$work/movie.avi" 5
  start_xvfb 1024x768x24
  mkdir "$work/start"
  # A good file, named by a relative path and by a file:// URI: plays, its log in the state
  # folder, none where it was started. Stderr is a file here, so no terminal is attached.
  for argument in ../movie.avi "file://$work/movie.avi"; do
    rm -rf "$work/state"
    (cd "$work/start" && MORAVEL_CLOSE_AT_END=1 MORAVEL_TRACE="$work/trace" \
       exec "$launcher" "$argument") >"$work/stdout" 2>"$work/stderr" ||
      fail "the launcher failed on $argument"
    # Paced: five frames at 25 frames/s take 0.16 s from the first to the last, where the
    # player alone shows them in milliseconds.
    span=$(sed -n 's/^.*: 5 of 5 frames in \([0-9.]*\) s .*$/\1/p' "$work/stdout")
    [ -n "$span" ] && awk -v s="$span" 'BEGIN { exit !(s >= 0.15) }' ||
      fail "$argument: not played at the movie's rate: $(cat "$work/stdout")"
    log=$(run_logs)
    [ "$(wc -l <<<"$log")" -eq 1 ] || fail "$argument: logs: $log"
    last_line_is_the_end "$logs/$log" || fail "$argument: the log does not end the movie"
    [ "$(readlink "$work/state/moravel/tenvok.log")" = "logs/$log" ] ||
      fail "$argument: tenvok.log does not link to the run's log"
    [ -z "$(ls -A "$work/start")" ] || fail "$argument: files in the starting folder"
    [ -z "$(find "$logs" -name '*.running')" ] || fail "$argument: a run folder is left"
    ! grep -q '^dialog' "$work/trace" || fail "$argument: a dialog after a good run"
  done

  # Bad files: the dialog shows the player's reason and names the run's log, in valid UTF-8
  # and without a control byte whatever the name; closing it ends the launcher with 1.
  for name in missing.avi $'\xff\x1b[2Jbad.avi'; do
    rm -rf "$work/state"
    : >"$work/trace"
    (cd "$work/start" && MORAVEL_TRACE="$work/trace" exec "$launcher" "$name") \
      2>"$work/stderr" &
    child_pid=$!
    poll 20 find_dialog || fail "no dialog for $name"
    log=$logs/$(run_logs)
    last_line_is_the_end "$log" || fail "$name: no whole log at $log"
    reason=$(sed -n 's/^moravel: //p' "$work/stderr")
    [ -n "$reason" ] || fail "$name: no reason on stderr"
    dialog=$(grep '^dialog' "$work/trace")
    if [ "$name" = missing.avi ]; then
      want="dialog heading='Moravel could not play missing.avi' text='$reason  The log of this run: $log'"
      [ "$dialog" = "$want" ] || fail "the dialog: $dialog"
    else
      [[ $dialog == *"The log of this run: $log'" ]] || fail "the dialog does not name the log: $dialog"
    fi
    iconv -f UTF-8 -t UTF-8 <<<"$dialog" >/dev/null || fail "$name: the dialog is not UTF-8: $dialog"
    ! LC_ALL=C grep -q $'[\x01-\x1f\x7f]' <<<"$dialog" || fail "$name: a control byte in the dialog"
    ! grep -qE 'WARNING|CRITICAL' "$work/stderr" || fail "$name: warnings: $(cat "$work/stderr")"
    "$delete_window" "$wid"
    wait_child "the launcher"
    [ "$status" -eq 1 ] || fail "launcher status $status after a failure"
  done
  ;;

launcher_terminal)
  require_tools script
  # With a terminal there is no dialog: the player's line, then the log's name, on the
  # terminal, and the player's status.
  status=0
  (cd "$work" && exec script -qec "$launcher missing.avi" /dev/null) >"$work/terminal" || status=$?
  [ "$status" -eq 1 ] || fail "status $status"
  tr -d '\r' <"$work/terminal" >"$work/stderr"
  log=$logs/$(run_logs)
  [ "$(sed -n 2p "$work/stderr")" = "moravel-launch: the log of this run is $log" ] ||
    fail "the terminal shows: $(cat "$work/stderr")"
  grep -q '^moravel: ' "$work/stderr" || fail "no reason on the terminal"
  ;;

launcher_open_log)
  require_tools Xvfb xdotool
  start_xvfb 1024x768x24
  start_window_manager
  # "Open the Log" hands the run's log to the desktop's viewer for it: here a stand-in that
  # writes down what it was given.
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config HOME=$work/home
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$HOME"
  printf '#!/bin/sh\necho "$1" >"%s/opened"\n' "$work" >"$work/viewer"
  chmod +x "$work/viewer"
  printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Log viewer' \
    "Exec=$work/viewer %f" 'MimeType=text/plain;text/x-log;' \
    >"$XDG_DATA_HOME/applications/log-viewer.desktop"
  printf '%s\n' '[Default Applications]' 'text/plain=log-viewer.desktop' \
    'text/x-log=log-viewer.desktop' >"$XDG_CONFIG_HOME/mimeapps.list"
  (cd "$work" && exec "$launcher" missing.avi) 2>"$work/stderr" &
  child_pid=$!
  poll 30 find_dialog || fail "no dialog"
  log=$logs/$(run_logs)
  timeout 10 xdotool windowactivate --sync "$wid" 2>/dev/null || true
  xdotool key alt+o
  wait_child "the launcher after Open the Log"
  [ "$status" -eq 1 ] || fail "status $status"
  poll 20 test -s "$work/opened" || fail "the viewer was not started: $(cat "$work/stderr")"
  [ "$(cat "$work/opened")" = "$log" ] || fail "the viewer was given '$(cat "$work/opened")', not $log"
  ;;

launcher_chooser)
  require_tools Xvfb xdotool
  make_movie "$work/movie.avi" 5
  start_xvfb 1024x768x24
  start_window_manager
  # Without a file the launcher asks for one. Cancelling ends it with 0, and nothing plays.
  find_chooser() { wid=$(xdotool search --onlyvisible --name '^Moravel: open a movie$' 2>/dev/null | head -n1); [ -n "$wid" ]; }
  for answer in cancel choose; do
    rm -rf "$work/state"
    : >"$work/trace"
    (cd "$work" && MORAVEL_CLOSE_AT_END=1 MORAVEL_TRACE="$work/trace" exec "$launcher") \
      2>"$work/stderr" &
    child_pid=$!
    poll 30 find_chooser || fail "no file chooser"
    timeout 10 xdotool windowactivate --sync "$wid" 2>/dev/null || true
    if [ "$answer" = cancel ]; then
      xdotool key Escape
    else
      # A name typed from its first slash opens the chooser's location field.
      xdotool type --delay 20 "$work/movie.avi"
      xdotool key Return
    fi
    wait_child "the launcher after '$answer'"
    [ "$status" -eq 0 ] || fail "$answer: status $status"
    if [ "$answer" = cancel ]; then
      [ -z "$(run_logs)" ] || fail "a run after cancelling"
      ! grep -q '^window created' "$work/trace" || fail "a player window after cancelling"
    else
      last_line_is_the_end "$logs/$(run_logs)" || fail "the chosen movie did not play to its end"
      grep -q "^window created title='Moravel v0.0.1-test" "$work/trace" || fail "no player window"
    fi
  done
  ;;

launcher_logs)
  require_tools Xvfb
  make_movie "$work/a.avi" 20
  make_movie "$work/b.avi" 30
  start_xvfb 1024x768x24
  # Each movie's log as the player writes it in a folder of its own.
  for movie in a b; do
    mkdir "$work/alone-$movie"
    (cd "$work/alone-$movie" && MORAVEL_CLOSE_AT_END=1 exec "$player" "../$movie.avi") ||
      fail "the player failed on $movie.avi"
  done
  # Older runs: the newest 20 logs are kept, other files are left alone.
  mkdir -p "$logs"
  for day in $(seq 10 29); do echo old >"$logs/202601$day-120000-1.log"; done
  echo mine >"$logs/notes.txt"
  # The run folder of a launcher that was killed is settled; one whose launcher runs is not.
  sh -c 'exit 0' & gone=$!
  wait "$gone"
  mkdir "$logs/20261231-120000-$gone.running" "$logs/20261231-120000-$$.running"
  echo killed >"$logs/20261231-120000-$gone.running/tenvok.log"
  echo running >"$logs/20261231-120000-$$.running/tenvok.log"
  # Two launches at once: two logs, each whole, each the same as its movie's own.
  (cd "$work" && MORAVEL_CLOSE_AT_END=1 exec "$launcher" a.avi) 2>"$work/stderr" & a_pid=$!
  (cd "$work" && MORAVEL_CLOSE_AT_END=1 exec "$launcher" b.avi) 2>>"$work/stderr" & b_pid=$!
  wait "$a_pid" || fail "the launcher failed on a.avi"
  wait "$b_pid" || fail "the launcher failed on b.avi"
  ls -l "$logs" >"$work/listing"
  new=$(run_logs | grep -v '^2026')
  [ "$(wc -l <<<"$new")" -eq 2 ] || fail "not two new logs: $new"
  for log in $new; do
    if cmp -s "$logs/$log" "$work/alone-a/tenvok.log"; then seen_a=1
    elif cmp -s "$logs/$log" "$work/alone-b/tenvok.log"; then seen_b=1
    else fail "$log is neither movie's whole log"; fi
  done
  [ -n "${seen_a:-}" ] && [ -n "${seen_b:-}" ] || fail "one movie's log twice"
  [ "$(run_logs | wc -l)" -eq 20 ] || fail "$(run_logs | wc -l) logs kept, not 20"
  [ ! -e "$logs/20260112-120000-1.log" ] && [ -e "$logs/20260113-120000-1.log" ] ||
    fail "not the three oldest removed: $(run_logs)"
  [ "$(cat "$logs/20261231-120000-$gone.log" 2>/dev/null)" = killed ] &&
    [ ! -e "$logs/20261231-120000-$gone.running" ] || fail "the killed launcher's run was not settled"
  [ -s "$logs/20261231-120000-$$.running/tenvok.log" ] || fail "a running launcher's log was moved"
  [ -e "$logs/notes.txt" ] || fail "another file was removed"
  link=$(readlink "$work/state/moravel/tenvok.log")
  [[ " $(echo $new) " == *" ${link#logs/} "* ]] || fail "tenvok.log links to '$link'"
  ;;

launcher_signals)
  require_tools Xvfb xdotool strace
  make_long_movie "$work/movie.avi"
  start_xvfb 1024x768x24
  # While the player runs, TERM reaches it: its window closes as by Esc (status 0), and the
  # run's log is put in place.
  : >"$work/trace"
  (cd "$work" && MORAVEL_TRACE="$work/trace" exec "$launcher" movie.avi) 2>"$work/stderr" &
  child_pid=$!
  poll 30 grep -q '^frame shown' "$work/trace" || fail "no frame shown"
  kill -TERM "$child_pid"
  wait_child "the launcher after TERM while playing"
  [ "$status" -eq 0 ] || fail "status $status after TERM while playing"
  grep -q '^beep hz=2200' "$work/trace" || fail "the player did not close its window"
  [ -s "$logs/$(run_logs)" ] || fail "no log after TERM"

  # With the failure dialog up, TERM and HUP end the launcher, and nothing is signalled:
  # the player is gone by then.
  for sig in TERM HUP; do
    : >"$work/trace"
    (cd "$work" && MORAVEL_TRACE="$work/trace" exec strace -f -qq -o "$work/strace" \
       -e trace=kill,tgkill,pidfd_send_signal "$launcher" missing.avi) 2>"$work/stderr" &
    child_pid=$!
    poll 30 find_dialog || fail "no dialog before $sig"
    launcher_pid=$(pgrep -P "$child_pid") || fail "no launcher process under strace"
    kill "-$sig" "$launcher_pid"
    wait_child "the launcher after $sig with the dialog up"
    [ "$status" -ne 0 ] || fail "status 0 after $sig with the dialog up"
    ! grep -qE "^$launcher_pid +(kill|tgkill|pidfd_send_signal)\\(" "$work/strace" ||
      fail "the launcher signalled after the player ended: $(grep -E 'kill|pidfd' "$work/strace")"
  done
  ;;

eight_bit_screen)
  require_tools Xvfb
  make_movie "$work/movie.avi" 5
  start_xvfb 1024x768x8
  status=0
  (cd "$work" && MORAVEL_TRACE="$work/trace" exec "$player" movie.avi) 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status on an 8-bit screen"
  want="moravel: the X display (DISPLAY=$DISPLAY) has no true-colour visual, which GTK needs to draw; run the X server at a depth of 16 or 24 bits, or use MORAVEL_DISPLAY=headless"
  [ "$(cat "$work/stderr")" = "$want" ] || fail "stderr: $(cat "$work/stderr")"
  ! grep -q '^window created' "$work/trace" 2>/dev/null || fail "a window was created"
  ;;

*) fail "unknown scenario" ;;
esac

#!/usr/bin/env bash
# The player as a desktop application, as a user installs and starts it:
#   desktop_driver.sh SCENARIO BUILD_DIR X11_DELETE_WINDOW
# Scenarios:
#   keys             Esc, q and Ctrl+Q each close the window under a window manager, status 0
#   install          `cmake --install` into a temporary prefix; the installed player plays
#                    from another folder, headless and in a window, loading its modules from
#                    the prefix; the desktop entry validates; the man page renders;
#                    xdg-open plays an AVI file through the entry
#   package          the package cpack builds unpacks into a temporary root and plays there
#   launcher         the launcher keeps the log in the state folder, and shows a failure's
#                    reason in a dialog when no terminal is attached
#   eight_bit_screen an X screen without a true-colour visual ends the run with a line on
#                    stderr and status 1, before any window
# Missing tools fail.
set -euo pipefail

scenario=$1 build=$2 delete_window=$3
here=$(cd "$(dirname "$0")" && pwd)
player=$build/moravel launcher=$build/moravel-launch

work=$(mktemp -d)
xvfb_pid="" wm_pid="" child_pid=""
cleanup() {
  [ -n "$child_pid" ] && kill "$child_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($scenario): $*" >&2
  for f in xvfb.err stderr tenvok.log trace; do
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
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  poll 20 wm_running || fail "openbox did not start"
}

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
    : >"$work/trace"
    (cd "$work" && MORAVEL_TRACE="$work/trace" exec "$player" movie.avi) 2>"$work/stderr" &
    child_pid=$!
    find_window() { wid=$(xdotool search --name '^Moravel v0\.0\.1-test' 2>/dev/null | head -n1); [ -n "$wid" ]; }
    poll 20 find_window || fail "no player window for $key"
    poll 20 grep -q '^frame shown' "$work/trace" || fail "no frame before $key"
    # XTEST keys, with the pointer in the window (GTK ignores synthetic events).
    timeout 10 xdotool windowactivate --sync "$wid" 2>/dev/null || true
    xdotool mousemove --window "$wid" 20 40
    xdotool key "$key"
    wait_child "the player after $key"
    [ "$status" -eq 0 ] || fail "$key: exit status $status"
    grep -qx 'beep hz=2200 ms=10' "$work/trace" || fail "$key: no shutdown beep"
    [ ! -s "$work/stderr" ] || fail "$key: stderr: $(cat "$work/stderr")"
  done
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
  require_tools Xvfb xdotool
  make_movie "$work/movie.avi" 5
  start_xvfb 1024x768x24
  export XDG_STATE_HOME=$work/state
  mkdir "$work/start"
  # A good file: plays, its log in the state folder, none where it was started. Stderr is a
  # file here, so no terminal is attached.
  (cd "$work/start" && MORAVEL_CLOSE_AT_END=1 MORAVEL_TRACE="$work/trace" \
     exec "$launcher" ../movie.avi) 2>"$work/stderr" || fail "the launcher failed on a good file"
  grep -q '^ds_fill_buffer: EOF reached' "$work/state/moravel/tenvok.log" ||
    fail "no log in the state folder"
  [ ! -e "$work/start/tenvok.log" ] || fail "a log in the starting folder"
  ! grep -q '^dialog' "$work/trace" || fail "a dialog after a good run"

  # A bad file: the dialog shows the player's reason; closing it ends the launcher with 1.
  : >"$work/trace"
  (cd "$work/start" && MORAVEL_TRACE="$work/trace" exec "$launcher" missing.avi) \
    2>"$work/stderr" &
  child_pid=$!
  find_dialog() { wid=$(xdotool search --onlyvisible --name '^Moravel$' 2>/dev/null | head -n1); [ -n "$wid" ]; }
  poll 20 find_dialog || fail "no dialog"
  want="dialog heading='Moravel could not play missing.avi' text='File not found: '$work/start/missing.avi' (No such file or directory)'"
  grep -qxF "$want" "$work/trace" || fail "the dialog: $(grep '^dialog' "$work/trace")"
  grep -qxF "moravel: File not found: '$work/start/missing.avi' (No such file or directory)" \
    "$work/stderr" || fail "the reason was not passed on to stderr"
  "$delete_window" "$wid"
  wait_child "the launcher"
  [ "$status" -eq 1 ] || fail "launcher status $status after a failure"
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

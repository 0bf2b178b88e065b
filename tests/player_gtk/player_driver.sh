#!/usr/bin/env bash
# Runs the real player on movies made by ffmpeg, in its GTK window on a private Xvfb server
# (no window manager), and acts on the window as a user would:
#   player_driver.sh SCENARIO MORAVEL X11_DELETE_WINDOW FRAME_COMPARE
# Scenarios:
#   last_frame_exit      title, centred geometry, the last frame on screen once the movie has
#                        ended, then File, Exit through the keyboard
#   last_frame_15bit     the same on a 15-bit screen
#   close_while_playing  the close button (WM_DELETE_WINDOW) while frames are still drawn
#   move_while_playing   the picture follows the window; then File, Exit while playing
#   resize_while_playing the picture is stretched and shrunk to the client
#   tiny_clip_last_frame a clip that ends before its window is mapped still ends on screen
#   tiny_clips_at_once   the same for four players started together
#   resize_after_end     a resize after the end shows the last frame stretched
#   narrower_than_menu   a window made narrower than its menu bar: nothing on stderr
#   pace_pause_step      paced: space pauses (no frame while paused), '.' and Right show
#                        exactly one frame each, space resumes
# The codec modules are the build's own, found beside the executable. Missing tools fail.
set -euo pipefail

scenario=$1 player=$2 delete_window=$3 frame_compare=$4
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
player_pid="" xvfb_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($scenario): $*" >&2
  for f in xvfb.err stderr tenvok.log compare.err; do
    [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
  done
  [ -s "$work/trace" ] && { echo "--- trace (without frame lines)" >&2
                            grep -v '^frame shown' "$work/trace" | tail -n 30 >&2
                            echo "--- last frame line" >&2; grep '^frame shown' "$work/trace" | tail -n1 >&2; }
  if grep -qs 'cannot open the X display' "$work/stderr"; then
    echo "--- server $DISPLAY (pid $xvfb_pid):" >&2
    kill -0 "$xvfb_pid" 2>&1 && echo "running" >&2
    ls -la "/tmp/.X11-unix/X${DISPLAY#:}" "/tmp/.X${DISPLAY#:}-lock" >&2 || true
  fi
  exit 1
}
# shellcheck source=../support/xvfb_session.sh
source "$here/../support/xvfb_session.sh"

require_tools Xvfb xdotool xwininfo import convert ffmpeg
screen_w=1024 screen_h=768
start_xvfb "${screen_w}x${screen_h}x24"
export NO_AT_BRIDGE=1 MORAVEL_TRACE="$work/trace"
# GTK keeps caches for the life of the process; they are not leaks of ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset MORAVEL_DISPLAY MORAVEL_CODEC_PATH MORAVEL_CLOSE_AT_END MORAVEL_SCREEN_DEPTH MORAVEL_SCREEN_DUMP
screen_bits=565

# --- movies and their reference pictures (packed RGB, top row first)

# A moving test pattern, every frame different: the reference is ffmpeg's decode of the last.
make_changing_movie() {  # WIDTH HEIGHT FRAMES
  video_w=$1 video_h=$2
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=${1}x$2:rate=25" -frames:v "$3" \
         -c:v msmpeg4 "$work/movie.avi" || fail "ffmpeg could not make the movie"
  ffmpeg -nostdin -v error -y -i "$work/movie.avi" -vf "select=eq(n\\,$(( $3 - 1 )))" \
         -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$work/reference.rgb" ||
    fail "ffmpeg could not decode the movie"
  movie_frames=$3
}

# One still picture of flat, macroblock-aligned blocks of different colours (no two quarters
# alike, so a mirrored or flipped picture shows), which the codec stores exactly: every frame
# decodes the same. The player draws frames as fast as it decodes, so the movie is long
# (copies of a short clip, some 40 s of playing on an idle machine) to keep it playing while
# the test acts, however busy the machine is.
make_still_movie() {
  video_w=160 video_h=120
  local pattern="nullsrc=size=${video_w}x$video_h:rate=25,format=yuv420p,geq=
lum='40+60*mod(floor(X/32)+floor(Y/32),2)+30*floor(Y/32)':
cb='128+100*mod(floor(X/SW/32),2)-50*floor(Y/SH/64)':cr='60+40*floor(X/SW/32)'"
  ffmpeg -nostdin -v error -y -f lavfi -i "${pattern//$'\n'/}" -frames:v 100 -c:v msmpeg4 \
         -q:v 2 "$work/clip.avi" || fail "ffmpeg could not make the clip"
  local pictures
  pictures=$(ffmpeg -nostdin -v error -i "$work/clip.avi" -fps_mode passthrough -f framemd5 - |
             grep -v '^#' | awk -F, '{print $NF}' | sort -u | wc -l)
  [ "$pictures" -eq 1 ] || fail "the still clip decodes to $pictures different pictures"
  ffmpeg -nostdin -v error -y -stream_loop 4999 -i "$work/clip.avi" -c copy "$work/movie.avi" ||
    fail "ffmpeg could not lengthen the clip"
  movie_frames=500000
  ffmpeg -nostdin -v error -y -i "$work/clip.avi" -frames:v 1 -f rawvideo -pix_fmt rgb24 \
         "$work/reference.rgb" || fail "ffmpeg could not decode the clip"
}

# --- the player and its window

title() { echo "Moravel v0.0.1-test (${video_w}x$video_h 24bpp)"; }

start_player() {  # [OPTION]...
  (cd "$work" && exec "$player" "$@" movie.avi) >"$work/stdout" 2>"$work/stderr" &
  player_pid=$!
  find_player_window
}
find_player_window() {
  local pattern
  pattern="^$(title | sed 's/[.()]/\\&/g')\$"
  find_window() { wid=$(xdotool search --name "$pattern" 2>/dev/null | head -n1); [ -n "$wid" ]; }
  poll 60 find_window || fail "no window titled '$(title)'"
  [ "$(xdotool getwindowname "$wid")" = "$(title)" ] || fail "title '$(xdotool getwindowname "$wid")'"
  poll 30 grep -q '^window pos ' "$MORAVEL_TRACE" || fail "the window was never positioned"
}

# The movie has ended: the playback thread has drawn its last frame and gone.
movie_ended() { grep -q '^ds_fill_buffer: EOF reached' "$work/tenvok.log" 2>/dev/null; }

# The frame's size and place once the player has set them: its width is the video's, its
# height the video's plus the menu bar; centred, the PM y (from the bottom) rounded down.
window_sized() {
  read -r gx gy gw gh < <(window_geometry "$wid")
  [ "$gw" -eq "$video_w" ] && [ "$gh" -gt "$video_h" ]
}
expect_centred_window() {
  poll 30 window_sized || fail "the toplevel stays ${gw}x$gh, not $video_w wide"
  menu=$(( gh - video_h ))
  [ "$menu" -gt 0 ] && [ "$menu" -lt 60 ] || fail "toplevel ${gw}x$gh: no menu bar above a ${video_h}-line client"
  local pm_y=$(( (screen_h - gh) / 2 ))
  local want="$(( (screen_w - video_w) / 2 )) $(( screen_h - pm_y - gh )) $video_w $gh"
  [ "$gx $gy $gw $gh" = "$want" ] || fail "toplevel at $gx,$gy ${gw}x$gh, expected $want (x y w h)"
  grep -q "^window pos title='$(title)' x=$gx y=$pm_y cx=$video_w cy=$gh client_cx=$video_w client_cy=$video_h\$" \
    "$work/trace" || fail "trace: the window's position"
  client_x=$gx client_y=$(( gy + menu )) client_w=$video_w client_h=$video_h
}

window_narrowed() {  # sets narrow_w
  narrow_w=$(window_geometry "$wid" | cut -d' ' -f3)
  [ "$narrow_w" -lt "$video_w" ]
}

narrow_frame_drawn() {
  window_narrowed && grep -q "^frame shown .* cx=$narrow_w cy=$video_h\$" "$work/trace"
}

window_size_is() {  # WIDTH HEIGHT
  [ "$(window_geometry "$wid" | cut -d' ' -f3-4)" = "$1 $2" ]
}

# Polls screenshots until the client rectangle shows the reference stretched to it.
picture_shown() {
  screenshot_rgb "$client_x" "$client_y" "$client_w" "$client_h" "$work/client.rgb" &&
    "$frame_compare" "$screen_bits" "$work/reference.rgb" "$video_w" "$video_h" \
                     "$work/client.rgb" "$client_w" "$client_h" 2>"$work/compare.err"
}
raised_and_shown() {  # WINDOW
  xdotool windowraise "$1" && picture_shown
}
expect_picture() {  # WHAT
  poll 60 picture_shown || fail "$1: the client at $client_x,$client_y ${client_w}x$client_h does not show the frame"
}

# The player draws a frame at the client's place and size, in PM coordinates (y from below).
frame_line() {
  echo "frame shown x=$client_x y=$(( screen_h - client_y - client_h )) cx=$client_w cy=$client_h"
}
expect_frame_line() {
  poll 60 grep -qx "$(frame_line)" "$work/trace" || fail "trace: no '$(frame_line)'"
}

still_playing() {
  local shown
  shown=$(grep -c '^frame shown' "$work/trace")
  [ "$shown" -lt "$movie_frames" ] || fail "the movie ended before the test was done ($shown frames)"
}

# File, Exit through the keyboard: XTEST key events with the pointer in the window (GTK
# ignores synthetic events sent to a window).
choose_file_exit() {
  xdotool mousemove --window "$wid" 10 $(( menu + 10 ))
  xdotool key alt+f
  # The open menu is a new visible toplevel window of the program.
  poll 30 sh -c 'xdotool search --onlyvisible --name "^moravel\$" | grep -q .' || fail "File did not open"
  xdotool key x
}

# The player ends by itself with status 0 and the shutdown beep.
expect_clean_exit() {
  poll 60 sh -c "! kill -0 $player_pid 2>/dev/null" || fail "the player did not end"
  local status=0
  wait "$player_pid" || status=$?
  player_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -qx 'beep hz=2200 ms=10' "$work/trace" || fail "trace: no shutdown beep"
}

delete_and_expect_clean_exit() {
  "$delete_window" "$wid"
  expect_clean_exit
}

case $scenario in
  last_frame_exit | last_frame_15bit)
    if [ "$scenario" = last_frame_15bit ]; then
      export MORAVEL_SCREEN_DEPTH=15
      screen_bits=555
    fi
    # Long enough to outlast the window's first placement, short enough to end at once.
    make_changing_movie 320 240 1000
    start_player
    expect_centred_window
    expect_picture "after the end of the movie"
    # A frame is drawn at most once, and the last picture once more after each placement
    # that comes once the movie has ended; frames that meet a blitter set-up are not drawn.
    frames=$(grep -c '^frame shown' "$work/trace")
    placements=$(grep -c '^dispatch hwnd=0x[0-9a-f]* msg=0x007f ' "$work/trace")
    [ "$frames" -ge 1 ] && [ "$frames" -le $(( movie_frames + placements )) ] ||
      fail "$frames frames shown of $movie_frames, with $placements placements"
    [ "$(grep '^frame shown' "$work/trace" | tail -n1)" = "$(frame_line)" ] ||
      fail "the last frame was not drawn at the client"
    encoding=$([ "$screen_bits" = 555 ] && echo R555 || echo R565)
    grep -qx "ColorForEncoding $encoding" "$work/tenvok.log" || fail "log: no ColorForEncoding $encoding"
    kill -0 "$player_pid" 2>/dev/null || fail "the window did not stay after the end of the movie"
    choose_file_exit
    expect_clean_exit
    grep -q '^dispatch hwnd=0x[0-9a-f]* msg=0x0020 mp1=0x103 ' "$work/trace" ||
      fail "trace: the Exit command did not reach the client"
    ;;
  close_while_playing)
    make_still_movie
    start_player
    expect_centred_window
    expect_picture "while playing"
    still_playing
    "$delete_window" "$wid"
    expect_clean_exit
    grep -q '^dispatch hwnd=0x[0-9a-f]* msg=0x0029 ' "$work/trace" ||
      fail "trace: the close did not reach the client as WM_CLOSE"
    [ "$(grep -c '^frame shown' "$work/trace")" -lt "$movie_frames" ] ||
      fail "the movie had ended before the close"
    ;;
  move_while_playing)
    make_still_movie
    start_player
    expect_centred_window
    expect_picture "before the move"
    for place in "100 50" "700 420"; do
      read -r x y <<<"$place"
      xdotool windowmove "$wid" "$x" "$y"
      client_x=$x client_y=$(( y + menu ))
      expect_frame_line
      expect_picture "after the move to $x,$y"
      still_playing
    done
    choose_file_exit
    expect_clean_exit
    ;;
  resize_while_playing)
    make_still_movie
    start_player
    expect_centred_window
    expect_picture "before the resize"
    read -r gx gy _ _ < <(window_geometry "$wid")
    for size in "400 300" "100 70"; do  # client sizes: stretched, then shrunk
      read -r w h <<<"$size"
      xdotool windowsize "$wid" "$w" $(( h + menu ))
      client_w=$w client_h=$h
      poll 30 window_size_is "$w" $(( h + menu )) || fail "the window was not resized to ${w}x$(( h + menu ))"
      expect_frame_line
      expect_picture "after the resize to a ${w}x$h client"
      still_playing
    done
    [ "$(window_geometry "$wid" | cut -d' ' -f1-2)" = "$gx $gy" ] || fail "the resize moved the window"
    "$delete_window" "$wid"
    expect_clean_exit
    ;;
  tiny_clip_last_frame)
    # Ten frames decode long before the window is mapped.
    make_changing_movie 64 48 10
    start_player
    expect_centred_window
    poll 60 movie_ended || fail "the movie did not end"
    expect_picture "after the end of a clip that ended before its window was shown"
    delete_and_expect_clean_exit
    ;;
  tiny_clips_at_once)
    # Four players started together, each in its own folder with a clip of its own size;
    # windows of the same centre cover each other, so each is raised before it is looked at.
    pids=()
    for size in "64 48" "80 64" "96 72" "112 80"; do
      read -r w h <<<"$size"
      mkdir -p "$work/$w"
      ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=${w}x$h:rate=25" -frames:v 10 \
             -c:v msmpeg4 "$work/$w/movie.avi" || fail "ffmpeg could not make the clip"
      (cd "$work/$w" && MORAVEL_TRACE="$work/$w/trace" exec "$player" movie.avi) 2>"$work/$w/stderr" &
      pids+=($!)
    done
    top=$work
    for size in "64 48" "80 64" "96 72" "112 80"; do
      read -r video_w video_h <<<"$size"
      work=$top/$video_w
      ffmpeg -nostdin -v error -y -i "$work/movie.avi" -vf "select=eq(n\\,9)" -fps_mode passthrough \
             -f rawvideo -pix_fmt rgb24 "$work/reference.rgb" || fail "ffmpeg could not decode the clip"
      MORAVEL_TRACE=$work/trace find_player_window
      poll 60 movie_ended || fail "the ${video_w}x$video_h movie did not end"
      read -r gx gy gw gh < <(window_geometry "$wid")
      menu=$(( gh - video_h ))
      client_x=$gx client_y=$(( gy + menu )) client_w=$video_w client_h=$video_h
      # Raised at every look: a player that is still starting may map its window on top.
      poll 60 raised_and_shown "$wid" ||
        fail "the ${video_w}x$video_h clip of four started at once, raised after its end: the client at $client_x,$client_y ${client_w}x$client_h does not show the frame"
      "$delete_window" "$wid"
    done
    work=$top
    for pid in "${pids[@]}"; do
      status=0
      wait "$pid" || status=$?
      [ "$status" -eq 0 ] || fail "a player ended with status $status"
    done
    ;;
  resize_after_end)
    make_still_movie  # flat blocks, which stay recognisable when stretched
    cp "$work/clip.avi" "$work/movie.avi"
    movie_frames=100
    start_player
    expect_centred_window
    poll 60 movie_ended || fail "the movie did not end"
    expect_picture "after the end"
    xdotool windowsize "$wid" 320 $(( 240 + menu ))
    client_w=320 client_h=240
    poll 30 window_size_is 320 $(( 240 + menu )) || fail "the window was not resized"
    expect_picture "after a resize once the movie had ended"
    delete_and_expect_clean_exit
    ;;
  narrower_than_menu)
    make_still_movie
    start_player
    expect_centred_window
    xdotool windowsize "$wid" 10 $(( video_h + menu ))
    # GTK keeps the toplevel as wide as its menu bar needs at least; once it is narrower
    # than the video and the player has drawn a frame that wide, GTK has laid out and drawn
    # the narrow window (where it would complain).
    # The width is read again on each try: the server may show xdotool's 10 pixels for a
    # moment before GTK widens the window back to its minimum.
    poll 30 window_narrowed || fail "the window stays $(window_geometry "$wid")"
    poll 30 narrow_frame_drawn || fail "trace: no frame drawn $narrow_w wide"
    still_playing
    "$delete_window" "$wid"
    expect_clean_exit
    [ ! -s "$work/stderr" ] || fail "stderr: $(cat "$work/stderr")"
    ;;
  pace_pause_step)
    make_changing_movie 160 120 1000  # 40 s at 25 frames a second
    start_player --pace
    expect_centred_window
    shown_after() { awk -v from="$1" 'NR > from && /^frame shown/' "$work/trace" | wc -l; }
    poll 30 sh -c "[ \$(grep -c '^frame shown' '$work/trace') -ge 3 ]" || fail "no paced frames"
    # The line of the Nth key that reached the client (WM_CHAR); each key is handled before
    # the next is dispatched.
    key_line() {
      key_at=$(grep -n '^dispatch hwnd=0x[0-9a-f]* msg=0x007a ' "$work/trace" | sed -n "$1p" | cut -d: -f1)
      [ -n "$key_at" ]
    }
    xdotool mousemove --window "$wid" 20 $(( menu + 20 ))
    xdotool key space
    poll 30 key_line 1 || fail "space did not reach the client"
    paused_at=$key_at
    step=1
    for key in period Right; do
      step=$(( step + 1 ))
      xdotool key "$key"
      poll 30 key_line "$step" || fail "$key did not reach the client"
      # At most the one frame that was past its wait when the pause came.
      [ "$step" -gt 2 ] || [ "$(shown_after "$paused_at")" -le "$(( $(shown_after "$key_at") + 1 ))" ] ||
        fail "frames went on after the pause"
      poll 30 sh -c "[ \$(awk -v from=$key_at 'NR > from && /^frame shown/' '$work/trace' | wc -l) -ge 1 ]" ||
        fail "$key showed no frame"
      sleep 1  # long enough for frames at 25 a second to show, were the pause not held
      [ "$(shown_after "$key_at")" -eq 1 ] || fail "$key showed $(shown_after "$key_at") frames, not 1"
    done
    before=$(grep -c '^frame shown' "$work/trace")
    xdotool key space
    poll 30 key_line 4 || fail "the second space did not reach the client"
    poll 30 sh -c "[ \$(grep -c '^frame shown' '$work/trace') -ge $(( before + 10 )) ]" ||
      fail "the movie did not resume"
    still_playing
    delete_and_expect_clean_exit
    grep -Eqx "movie\.avi: [0-9]+ of [0-9]+ frames in [0-9.]+ s \([0-9.]+ frames/s, the file's rate 25\.0\), paused [0-9.]+ s, stopped before the end" \
      "$work/stdout" || fail "result line: $(cat "$work/stdout")"
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"

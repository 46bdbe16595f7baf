#!/usr/bin/env bash
# Drives the real clipview window on a private virtual display with xdotool.
#   clipview_window_test.sh bridge <clipview> <placeholder page>
#     The script bridge against a stand-in page: a file chosen before the page is
#     ready waits for it, then the page gets "stop" and playMovie; the page's alert
#     carries the program's caption; Escape ends the program with status 0.
#   clipview_window_test.sh play <clipview> <seal_clip> <clip.flv>
#     A protected clip chosen through the file dialog plays in the real player page:
#     the view shows the test pattern's colours and moves, and the program has opened
#     the protected file to stream it.
#   clipview_window_test.sh argument|drop <clipview> <seal_clip> <clip.flv>
#     The same with the clip given as `clipview FILE`, or dropped on the window from the
#     drag source $CLIP_DRAG_SOURCE (a program that offers FILE and prints "ready X Y").
#   clipview_window_test.sh password <clipview> <seal_clip> <clip.flv>
#     The clip sealed with a password, given as `clipview FILE`: the password dialog comes
#     first, and Escape in it plays nothing: the page says the file needs its password, and
#     Space there asks again (Escape again); chosen again, a wrong password brings the dialog
#     back with "密码错误" (one line taller), and the right one plays the clip as above. Its
#     subtitles beside it sealed with the same password open without asking and show their
#     cue over the picture; those sealed with another are asked for once, and Escape there
#     leaves the clip playing.
#   clipview_window_test.sh resume <clipview> <seal_clip> <clip.flv>
#     A protected clip played, jumped to 30 %, with volume and speed changed, then the
#     program ended and started again on the same file: it goes on from where it was
#     left, with the same volume and speed. The page's fullscreen fills the screen, and
#     Escape leaves it without ending the program.
#   clipview_window_test.sh sound <clipview> <clip.flv>
#     `clipview FILE` for an ordinary user in a new home: the player page starts FILE with
#     sound, no click.
#   clipview_window_test.sh maximise <clipview> <placeholder page>
#     The window manager maximises the window and restores it; the view fills the window
#     below the button band each time.
#   clipview_window_test.sh placement <clipview> <placeholder page>
#     A window moved and resized opens there at the next launch, a maximised one maximised
#     (and restores to that size); a stored place off the screen, larger than it or of a
#     negative size opens on the screen, within it.
#   clipview_window_test.sh course <clipview> <seal_clip> <clip.flv>
#     A folder of three lessons sealed from the clip, played as `clipview DIR`: n moves to
#     the next file, the last one ends without starting over, and a restart offers the files
#     played ("继续观看"), the key 1 resuming the one played last without a click first.
#   clipview_window_test.sh damaged <clipview> <seal_clip> <clip.mp4>
#     A course of two password-sealed lessons, the first damaged a third of the way in: it
#     stops there, and the program keeps it as left there, with no next lesson after it.
#   clipview_window_test.sh license <clipview> <cliptool> <clip.flv>
#     A course of two lessons sealed for licensed playback (a seller's keyring, this run's
#     machine ID), the first given as `clipview FILE`: the page says 未找到授权 with this
#     machine's 机器码; the licence issued to that code, opened through the file dialog (a drag
#     is not made here: the dialog and a drop both hand the program the same path), is kept
#     and the lesson plays under the buyer's mark (label and code); n plays the next lesson with
#     no question, marked too. A lesson sealed with a password plays with no mark.
#   clipview_window_test.sh remote-course <clipview> <cliptool> <clip.flv>
#     A course of two lessons sealed for licensed playback, served by nginx on 127.0.0.1 with its
#     course file, given as `clipview URL/course.txt` with the licence kept on this machine: the
#     first lesson plays from its address, n plays the second, Escape ends the program.
#   clipview_window_test.sh ports <clipview>
#     As an ordinary user: launches listen on the first fixed unprivileged port, and with
#     those taken on one the system chooses; a launch clears the service workers that pages
#     of earlier launches left on other ports.
#   clipview_window_test.sh seek <clipview> <seal_clip> <clip.flv>
#     The clip stripped of its keyframe index and protected, given as `clipview FILE`, jumps
#     to its middle (key 5), and in a second run near its end (key 8), and plays on there.
#   clipview_window_test.sh relaunch|relaunch-fragmented <clipview> <seal_clip> <clip.mp4>
#     A long MP4 (the clip over and over, its moov atom first, or fragmented as a recorder
#     writes it: an empty moov atom, then fragments) played and jumped to 30 %, then the
#     program started again with the same engine data: it goes on from where it was left
#     without starting over, jumps to 80 % (key 8) and plays on there.
#   clipview_window_test.sh jumps <clipview> <seal_clip> <kind>
#     An 80 s FLV of one kind that other tools write (gst-aac: GStreamer's muxer, H.264 with
#     B-frames and AAC; mp3-audio: MP3 alone, indexed by yamdi; h264-mp3: H.264 and MP3),
#     made here and protected, given as `clipview FILE`: it plays from the start, jumps to its
#     middle (key 5) and plays on there; started again with the same engine data it goes on
#     from where it was left, jumps near its end (key 8) and plays on there; started a third
#     time, Escape ends it while its view is still black.
#   clipview_window_test.sh unplayable <clipview> <seal_clip> <clip.flv>
#     A file that does not exist, then a protected copy of the clip cut short in its head,
#     named on the command line: the window shows the error text with its cause and stderr
#     names the file and the problem; Escape ends the program with status 0.
#   clipview_window_test.sh speed <clipview>
#     The page's speed control is drawn on a dark ground, as the page styles it.
# Exits 77 (skipped) when the program or the page it needs is missing.
set -euo pipefail

if [ -z "${CLIP_WINDOW_TEST_INNER:-}" ]; then
  export CLIP_WINDOW_TEST_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

mode=$1
clipview=$2
[ -x "$clipview" ] || { echo "no program at $clipview"; exit 77; }

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Keep the toolkit's and the engine's settings and storage inside this run.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
export XDG_CONFIG_HOME=$work/home/config
mkdir -p "$HOME" "$work/cwd"

fail() {
  echo "FAIL: $*"
  import -window root "$work/failure.png" 2>/dev/null &&
    cp "$work/failure.png" "${TMPDIR:-/tmp}/clipview_window_test_failure.png" &&
    echo "screen saved in ${TMPDIR:-/tmp}/clipview_window_test_failure.png"
  exit 1
}

now_ms() { date +%s%3N; }

# wait_until SECONDS DESCRIPTION COMMAND...: polls the command every 100 ms.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + limit * 1000))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "timed out waiting for $what"
    kill -0 "$pid" 2>/dev/null || fail "clipview ended while waiting for $what"
    sleep 0.1
  done
}

# The window of the given title (the tree lists titles in UTF-8, which the name
# search of xdotool does not match).
window_of() {
  xwininfo -root -tree | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }'
}
has_window() { [ -n "$(window_of "$1")" ]; }
is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# The shown window of an ASCII title; a closed dialog may linger unmapped for a while.
shown_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
is_shown() { [ -n "$(shown_window "$1")" ]; }
is_gone() { ! is_shown "$1"; }

# "X Y W H" of a window, on the screen.
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}

# The colour at a point of the screen as "R G B".
pixel_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- |
    sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
pixel_is() { [ "$(pixel_at "$1" "$2")" = "$3" ]; }

start_clipview() {
  (cd "$work/cwd" && exec "$@") &
  pid=$!
  started=$(now_ms)
  wait_until 30 "the main window" has_window "$title"
  main=$(window_of "$title")
  # A window opened where it was left is made before it shows, unmapped and of no size yet:
  # its place counts once it shows.
  wait_until 30 "the main window to show" is_viewable "$main"
  read -r mx my mw mh < <(geometry_of "$main")
  # The view fills the window below the 30-pixel band that holds the button.
  view_x=$((mx + mw / 2))
  view_y=$((my + 30 + (mh - 30) / 2))
}

# Presses the play button and picks the file through the file dialog. The path is
# typed without its leading "/" (relative to an empty folder nothing completes),
# then "/" is put in front, so the dialog's inline completion cannot mix into it.
choose_file() {
  xdotool mousemove $((mx + 50)) $((my + 12)) click 1
  wait_until 20 "the file dialog" is_shown "Select a file"
  read -r fx fy fw fh < <(geometry_of "$(shown_window "Select a file")")
  xdotool mousemove $((fx + fw / 2)) $((fy + fh / 2))
  xdotool key ctrl+l
  sleep 0.3
  xdotool type --delay 5 "${1#/}"
  xdotool key Home
  xdotool type /
  # The dialog looks the typed path up on its own time and may let an early Return pass.
  local try step
  for try in 1 2 3 4; do
    sleep 0.3
    xdotool key Return
    for step in $(seq 20); do
      is_shown "Select a file" || return 0
      sleep 0.1
    done
  done
  is_shown "Select a file" && fail "the file dialog did not take the path"
  return 0
}

# Drags FILE from the drag source to X Y with the mouse and lets it go there.
drop_file() {
  [ -x "${CLIP_DRAG_SOURCE:-}" ] || { echo "no drag source in CLIP_DRAG_SOURCE"; exit 77; }
  "$CLIP_DRAG_SOURCE" "$1" >"$work/drag" &
  local source=$! sx sy
  source_ready() { [ -s "$work/drag" ]; }
  wait_until 20 "the drag source" source_ready
  read -r _ sx sy <"$work/drag"
  xdotool mousemove "$sx" "$sy" mousedown 1
  # Drags start after the pointer has moved a few pixels with the button held.
  local step
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((sx + (($2 - sx) * step) / 10)) $((sy + (($3 - sy) * step) / 10))
    sleep 0.05
  done
  xdotool mouseup 1
  local deadline=$(($(now_ms) + 10000))
  while kill -0 "$source" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || { kill "$source"; fail "the drag did not end"; }
    sleep 0.1
  done
}

# Playing modes need the page (beside the program, as in the build tree, or installed in
# ../share/clipview), the sealing tool and the clip; without them the test is skipped (77).
need_page_seal_and_clip() {
  [ -f "$(dirname "$clipview")/player/player.html" ] ||
    [ -f "$(dirname "$clipview")/../share/clipview/player/player.html" ] ||
    { echo "the player page is not built"; exit 77; }
  [ -x "$seal" ] || { echo "no sealing tool at $seal"; exit 77; }
  [ -f "$clip" ] || { echo "no test clip at $clip"; exit 77; }
}

# Ends the program as the user does and expects status 0.
close_clipview() {
  xdotool mousemove "$view_x" "$view_y"
  xdotool key Escape
  local status=0
  local deadline=$(($(now_ms) + 20000))
  local again=$(($(now_ms) + 5000))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "clipview did not end after Escape"
    # A window manager that has just moved the focus may drop a key: press it once more.
    if [ "$(now_ms)" -ge "$again" ]; then
      xdotool windowfocus --sync "$main" key Escape 2>/dev/null || true
      again=$(($(now_ms) + 5000))
    fi
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "clipview ended with status $status"
}

# A copy of the program beside a stand-in page (the program serves its own folder), with
# its icons, as in the build tree.
stand_in_app() {
  mkdir -p "$work/app/player"
  cp "$clipview" "$work/app/clipview"
  cp -r "$(dirname "$clipview")/icons" "$work/app/icons"
  cp "$1" "$work/app/player/player.html"
}

# The command that runs a program as an ordinary user, with this run's home and display: the
# superuser runs it as "nobody", anyone else as themselves. Some faults only show without
# privileges (a port below 1024) or only in a new home.
as_ordinary_user() {
  as_user=()
  [ "$(id -u)" -eq 0 ] || return 0
  chmod 755 "$work"
  chown -R 65534:65534 "$HOME"
  cp "${XAUTHORITY:-$HOME/.Xauthority}" "$work/xauthority"
  chown 65534 "$work/xauthority"
  as_user=(env XAUTHORITY="$work/xauthority" setpriv --reuid=65534 --regid=65534 --clear-groups --)
}

title="KovanFLV视频加密系统--播放器演示"

case "$mode" in
  bridge)
    page=$3
    mkdir -p "$work/app/player" "$work/media"
    # The program serves its own folder, so a copy beside the stand-in page serves that.
    cp "$clipview" "$work/app/clipview"
    # Its icons come from beside it, as in the build tree.
    cp -r "$(dirname "$clipview")/icons" "$work/app/icons"
    cp "$page" "$work/app/player/player.html"
    head -c 4096 /dev/urandom >"$work/media/movie.flv"

    # With the player's own port taken, the program listens elsewhere and must still
    # find its page there.
    python3 -c 'import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", 881)); s.listen(1); print("taken", flush=True)
except OSError as e:
    print("not taken:", e, flush=True)
time.sleep(120)' >"$work/holder" &
    holder=$!
    trap 'kill $holder 2>/dev/null || true; cleanup' EXIT
    wait_for_holder() { [ -s "$work/holder" ]; }
    pid=$holder wait_until 5 "the port holder" wait_for_holder
    echo "port 881 $(cat "$work/holder")"
    start_clipview "$work/app/clipview"
    listening=$(ss -ltnpH | awk -v p="pid=$pid," 'index($0, p) { print $4 }')
    echo "clipview listens on $listening"
    [ -n "$listening" ] || fail "clipview listens nowhere"
    # Read whole first: the property holds every size, and a reader that stops at the
    # first match would cut xprop off.
    icons=$(xprop -id "$main" _NET_WM_ICON)
    grep -q 'Icon (32 x 32)' <<<"$icons" || fail "the window has no program icon"
    if grep -q '^taken' "$work/holder" && [ "$listening" = "127.0.0.1:881" ]; then
      fail "clipview claims the taken port"
    fi
    wait_until 30 "the page" pixel_is "$view_x" "$view_y" "0 0 255"
    shown=$(now_ms)
    echo "start to page shown: $((shown - started)) ms"
    # Chosen while the page has not said "ready" yet (it waits 4 s): the file must wait.
    choose_file "$work/media/movie.flv"
    echo "file chosen $(($(now_ms) - shown)) ms after the page was shown"
    wait_until 20 "the page's alert box" is_shown "KOVAN HTMLVIEW"
    read -r ax ay aw ah < <(geometry_of "$(shown_window "KOVAN HTMLVIEW")")
    xdotool mousemove $((ax + aw / 2)) $((ay + ah / 2))
    xdotool key Return
    wait_until 10 "the alert box to close" is_gone "KOVAN HTMLVIEW"
    [ "$(pixel_at "$view_x" "$view_y")" = "0 255 0" ] ||
      fail "the page got the wrong calls (colour $(pixel_at "$view_x" "$view_y"))"
    # Resized (taller than before), the view still fills the window below the band.
    xdotool windowsize "$main" 1000 980
    wait_until 10 "the view to follow the window" pixel_is $((mx + 995)) $((my + 975)) "0 255 0"
    [ "$(pixel_at $((mx + 450)) $((my + 25)))" != "0 255 0" ] || fail "the view covers the band"
    pixel_is $((mx + 2)) $((my + 32)) "0 255 0" || fail "the view does not start below the band"
    close_clipview
    ;;

  play | argument | drop | password)
    seal=$3
    clip=$4
    need_page_seal_and_clip
    mkdir -p "$work/media"
    protected=$work/media/clip.flv.frmv
    if [ "$mode" = password ]; then
      printf 'lesson one\n' >"$work/password"
      "$seal" "$clip" "$protected" "$work/password"
      # A cue of solid blocks over the middle of the picture, from 1 s to the clip's end.
      printf '1\n00:00:01,000 --> 00:00:10,000\n██████████\n██████████\n██████████\n' >"$work/clip.zh.srt"
      "$seal" "$work/clip.zh.srt" "$work/media/clip.zh.srt.frmv" "$work/password"
      printf 'subtitles\n' >"$work/other-password"
      "$seal" "$work/clip.zh.srt" "$work/media/clip.en.srt.frmv" "$work/other-password"
    else
      "$seal" "$clip" "$protected"
    fi

    case "$mode" in
      play)
        start_clipview "$clipview"
        # The page says "ready" when it can play; a file chosen earlier waits for it.
        choose_file "$protected"
        ;;
      argument) start_clipview "$clipview" "$protected" ;;
      password)
        dialog_title="播放密码"
        start_clipview "$clipview" "$protected"
        wait_until 30 "the password dialog" has_window "$dialog_title"
        first=$(window_of "$dialog_title")
        read -r _ _ _ first_height < <(geometry_of "$first")
        xdotool windowfocus --sync "$first" key Escape
        no_dialog() { ! has_window "$dialog_title"; }
        wait_until 10 "the dialog to close on Escape" no_dialog
        # The page's dark box says the file needs its password; the page has the keys, so Space
        # asks again (no click), and Escape there leaves the box as it was.
        locked_shown() { pixel_is $((view_x - 200)) "$view_y" "30 30 30" && pixel_is $((mx + 20)) $((my + 60)) "0 0 0"; }
        wait_until 20 "the page to say the file needs its password" locked_shown
        xdotool key space
        wait_until 20 "Space to ask for the password again" has_window "$dialog_title"
        xdotool windowfocus --sync "$(window_of "$dialog_title")" key Escape
        wait_until 10 "the dialog to close on Escape" no_dialog
        wait_until 20 "the page to say the file needs its password again" locked_shown
        ls -l "/proc/$pid/fd" | grep -qF "$protected" && fail "clipview opened the file after Cancel"

        choose_file "$protected"
        wait_until 30 "the password dialog" has_window "$dialog_title"
        asked=$(window_of "$dialog_title")
        xdotool windowfocus --sync "$asked" type --delay 10 "lesson two"
        xdotool key Return
        asked_again() { local w; w=$(window_of "$dialog_title"); [ -n "$w" ] && [ "$w" != "$asked" ]; }
        wait_until 30 "the dialog to ask again" asked_again
        again=$(window_of "$dialog_title")
        read -r _ _ _ again_height < <(geometry_of "$again")
        [ "$again_height" -gt "$first_height" ] ||
          fail "the dialog asked again without saying the password was wrong"
        xdotool windowfocus --sync "$again" type --delay 10 "lesson one"
        xdotool key Return
        # The English subtitles have a password of their own: asked for once, and Escape leaves
        # the clip to play without them.
        subtitles_asked() { local w; w=$(window_of "$dialog_title"); [ -n "$w" ] && [ "$w" != "$again" ]; }
        wait_until 30 "the subtitles' password dialog" subtitles_asked
        xdotool windowfocus --sync "$(window_of "$dialog_title")" key Escape
        wait_until 30 "the dialog to close" no_dialog
        ;;
      drop)
        start_clipview "$clipview"
        drop_file "$protected" "$view_x" "$view_y"
        ;;
    esac
    picked=$(now_ms)

    view_geometry="$((mw))x$((mh - 30))+$mx+$((my + 30))"
    shows_pattern() {
      # Counts the test pattern's bar colours in a small copy of the view.
      import -window root -crop "$view_geometry" -resize 64x48! -depth 8 txt:- | awk -F'[(),]' '
        NR > 1 { r = $2; g = $3; b = $4
          hi = 180; lo = 80
          if (r > hi && g > hi && b < lo) seen["yellow"] = 1
          if (r < lo && g > hi && b > hi) seen["cyan"] = 1
          if (r > hi && g < lo && b > hi) seen["magenta"] = 1
          if (r > hi && g < lo && b < lo) seen["red"] = 1
          if (r < lo && g > hi && b < lo) seen["green"] = 1
          if (r < lo && g < lo && b > hi) seen["blue"] = 1 }
        END { n = 0; for (c in seen) n++; exit !(n >= 5) }'
    }
    wait_until 30 "the test pattern in the view" shows_pattern
    echo "file chosen to pattern shown: $(($(now_ms) - picked)) ms"

    if [ "$mode" = password ]; then
      has_window "$dialog_title" && fail "the subtitles asked for the password again"
      # The picture (4:3) as the view contains it; the cue's white blocks in its lower middle,
      # where the pattern has no white.
      view_w=$mw
      view_h=$((mh - 30))
      if [ $((view_w * 3)) -gt $((view_h * 4)) ]; then
        pic_h=$view_h pic_w=$((view_h * 4 / 3))
      else
        pic_w=$view_w pic_h=$((view_w * 3 / 4))
      fi
      pic_x=$((mx + (view_w - pic_w) / 2))
      pic_y=$((my + 30 + (view_h - pic_h) / 2))
      cue_geometry="$((pic_w * 2 / 5))x$((pic_h * 3 / 10))+$((pic_x + pic_w * 3 / 10))+$((pic_y + pic_h * 3 / 5))"
      shows_cue() {
        import -window root -crop "$cue_geometry" -depth 8 txt:- |
          sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
          awk '{ n++; if ($1 > 200 && $2 > 200 && $3 > 200) white++ } END { exit !(white * 20 > n) }'
      }
      wait_until 15 "the subtitle cue over the picture" shows_cue
    fi

    # It plays: the picture changes over time (the pattern's counter and gradient move).
    import -window root -crop "$view_geometry" "$work/a.png"
    moved() {
      import -window root -crop "$view_geometry" "$work/b.png"
      [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" != "0" ]
    }
    wait_until 10 "the picture to move" moved
    # And goes on moving, not only from the first frame to the next: the position the page
    # reports (every 4 s while playing) passes 2 s.
    store=${XDG_STATE_HOME:-$HOME/.local/state}/clipview/resume
    played_past_2s() { awk '/^[0-9a-f]+ [0-9.]+$/ { p = $2 } END { exit !(p + 0 >= 2) }' "$store" 2>/dev/null; }
    wait_until 15 "playback to pass 2 s" played_past_2s

    # The server streamed that media: the registry holds the protected file open.
    ls -l "/proc/$pid/fd" | grep -qF "$protected" || fail "clipview never opened $protected"
    close_clipview
    ;;

  resume)
    seal=$3
    clip=$4
    need_page_seal_and_clip
    mkdir -p "$work/media"
    protected=$work/media/clip.flv.frmv
    "$seal" "$clip" "$protected"
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    # Fullscreen goes through the window manager, so this run has one.
    command -v evilwm >/dev/null || { echo "no window manager (evilwm)"; exit 77; }
    evilwm >/dev/null 2>&1 &
    wm=$!
    trap 'kill $wm 2>/dev/null || true; cleanup' EXIT

    # The one remembered position (the file's key, then seconds) and the settings line.
    stored_position() { awk '/^[0-9a-f]+ [0-9.]+$/ { print $2 }' "$store" 2>/dev/null; }
    stored_settings() { sed -n 's/^settings //p' "$store" 2>/dev/null; }
    position_past() { awk -v p="$(stored_position)" -v min="$1" 'BEGIN { exit !(p != "" && p + 0 >= min) }'; }
    # A file that starts playing takes the keyboard focus into the page: no click needed.
    page_keys() {
      local key
      for key in "$@"; do xdotool type "$key"; done
    }
    is_fullscreen() { [ "$(geometry_of "$main")" = "0 0 1280 1024" ]; }
    is_windowed() { ! is_fullscreen; }
    # The window manager places a new window where it likes, after it was mapped: put it
    # in the corner, where the positions the keys and clicks go to are known.
    start_placed() {
      start_clipview "$@"
      xdotool windowmove --sync "$main" 0 0
      read -r mx my mw mh < <(geometry_of "$main")
      view_x=$((mx + mw / 2))
      view_y=$((my + 30 + (mh - 30) / 2))
    }

    start_placed "$clipview"
    choose_file "$protected"
    # 3 jumps to 30 % of the 45 s clip (13.5 s); down lowers the volume to 95 %, > plays
    # at 1.25. (From 35 s on, the clip would start again from the beginning.)
    # The file is remembered at 0 as it starts; a report past that says it plays.
    wait_until 30 "playback to be reported" position_past 0.5
    page_keys 3 '>'
    xdotool key Down
    wait_until 20 "the jump to be stored" position_past 13.5

    # f makes the page fullscreen and the window with it; Escape only leaves fullscreen.
    xdotool key f
    wait_until 10 "the window to fill the screen" is_fullscreen
    xdotool key Escape
    wait_until 10 "the window to leave fullscreen" is_windowed
    kill -0 "$pid" 2>/dev/null || fail "Escape in fullscreen ended the program"
    # This window manager may leave the keyboard focus nowhere after fullscreen.
    xdotool windowfocus --sync "$main"
    close_clipview
    left=$(stored_position)
    settings=$(stored_settings)
    echo "left at $left s with $settings"
    awk -v p="$left" 'BEGIN { exit !(p >= 13.5 && p < 35) }' || fail "stored position $left"
    [ "$settings" = '{"volume":0.95,"muted":false,"rate":1.25,"subtitles":true,"autoNext":true}' ] ||
      fail "stored settings $settings"

    start_placed "$clipview"
    choose_file "$protected"
    reopened=$(now_ms)
    # Played on from where it was left: one step of each goes from the stored settings.
    wait_until 20 "playback to go on" position_past "$(awk -v p="$left" 'BEGIN { print p + 1 }')"
    page_keys '>'
    xdotool key Down
    close_clipview
    played=$(( $(now_ms) - reopened ))
    again=$(stored_position)
    echo "went on from $left s to $again s in $played ms"
    # Started from the stored position, not from the start: within 1 s of it, plus what
    # played since (at 1.25 times, a little faster after the last key).
    awk -v a="$again" -v l="$left" -v ms="$played" \
      'BEGIN { exit !(a > l && a <= l + 1 + 1.5 * ms / 1000) }' || fail "went on at $again s"
    [ "$(stored_settings)" = '{"volume":0.9,"muted":false,"rate":1.5,"subtitles":true,"autoNext":true}' ] ||
      fail "settings after the restart $(stored_settings)"
    ;;

  relaunch | relaunch-fragmented)
    seal=$3
    clip=$4
    need_page_seal_and_clip
    command -v ffmpeg >/dev/null || { echo "no ffmpeg"; exit 77; }
    mkdir -p "$work/media"
    layout=+faststart
    [ "$mode" = relaunch ] || layout=frag_keyframe+empty_moov
    # Some megabytes, so that its stream still runs while the engine, in the first seconds,
    # does anything on a connection of its own (any new connection ends the stream).
    for _ in $(seq 30); do echo "file '$(realpath "$clip")'"; done >"$work/list"
    ffmpeg -hide_banner -loglevel error -f concat -safe 0 -i "$work/list" -c copy \
      -movflags "$layout" "$work/media/long.mp4"
    protected=$work/media/long.mp4.frmv
    "$seal" "$work/media/long.mp4" "$protected"
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/media/long.mp4")
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    stored_position() { awk '/^[0-9a-f]+ [0-9.]+$/ { print $2 }' "$store" 2>/dev/null; }
    position_past() { awk -v p="$(stored_position)" -v min="$1" 'BEGIN { exit !(p != "" && p + 0 >= min) }'; }
    at_fraction() { awk -v d="$duration" -v f="$1" 'BEGIN { print d * f }'; }

    # A file that plays has taken the keyboard focus into the page.
    start_clipview "$clipview" "$protected"
    wait_until 30 "playback to be reported" position_past 1
    xdotool type 3
    wait_until 20 "the jump to 30 %" position_past "$(at_fraction 0.3)"
    close_clipview
    left=$(stored_position)
    left_stamp=$(stat -c %y "$store")

    start_clipview "$clipview" "$protected"
    view_geometry="$((mw))x$((mh - 30))+$mx+$((my + 30))"
    # A loaded machine may take long to start the program and its page: the clock starts at
    # this launch's first report of the point left (the page reports it as it seeks there).
    reported_there() {
      [ "$(stat -c %y "$store" 2>/dev/null)" != "$left_stamp" ] &&
        awk -v p="$(stored_position)" -v l="$left" 'BEGIN { exit !(p != "" && p + 0 >= l - 1) }'
    }
    wait_until 30 "the second launch to report $left s" reported_there
    # Reports come every 4 s while playing: within 15 s the position has passed the point
    # left plus 3 s only if playback went on from there and did not stop or start over.
    wait_until 15 "playback to go on from $left s" position_past "$(awk -v p="$left" 'BEGIN { print p + 3 }')"
    xdotool type 8
    wait_until 15 "the jump to 80 %" position_past "$(at_fraction 0.8)"
    import -window root -crop "$view_geometry" "$work/there.png"
    moved_on() {
      import -window root -crop "$view_geometry" "$work/now.png"
      [ "$(compare -metric AE "$work/there.png" "$work/now.png" null: 2>&1 || true)" != "0" ]
    }
    wait_until 10 "the picture to move on after the jump" moved_on
    wait_until 15 "playback to go on after the jump" position_past "$(at_fraction 0.8 | awk '{ print $1 + 3 }')"
    close_clipview
    echo "left at $left s, went on on the second launch and after the jump to $(stored_position) s"
    ;;

  jumps)
    seal=$3
    kind=$4
    [ -x "$seal" ] || { echo "no sealing tool at $seal"; exit 77; }
    [ -f "$(dirname "$clipview")/player/player.html" ] || { echo "the player page is not built"; exit 77; }
    mkdir -p "$work/media"
    clip=$work/media/$kind.flv
    # Long enough that after key 8 the clip still plays well beyond the checks' waits (a
    # position report every 4 s, then up to 10 s for the picture), even on a busy machine.
    seconds=80
    # Test pattern and tone, light enough to make in a few seconds.
    pattern_and_tone() { # audio-codec-args... -- output
      ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc=size=320x240:rate=25:duration=$seconds" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
        -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p -b:v 80k -g 50 "$@"
    }
    case "$kind" in
      gst-aac)
        command -v gst-launch-1.0 >/dev/null || { echo "no gst-launch-1.0"; exit 77; }
        gst-launch-1.0 -q \
          videotestsrc num-buffers=$((seconds * 25)) pattern=smpte horizontal-speed=4 \
            ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
            ! x264enc bframes=2 key-int-max=25 bitrate=100 speed-preset=veryfast \
            ! video/x-h264,profile=main ! h264parse ! queue ! mux. \
          audiotestsrc num-buffers=$((seconds * 44100 / 1024)) freq=440 \
            ! audio/x-raw,rate=44100,channels=1 ! voaacenc bitrate=32000 ! aacparse ! queue ! mux. \
          flvmux name=mux streamable=false ! filesink location="$clip" || exit 77
        video=1
        ;;
      mp3-audio | h264-mp3)
        command -v ffmpeg >/dev/null && command -v yamdi >/dev/null || { echo "no ffmpeg or yamdi"; exit 77; }
        if [ "$kind" = mp3-audio ]; then
          ffmpeg -hide_banner -loglevel error -y \
            -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
            -c:a libmp3lame -b:a 64k -f flv "$work/raw.flv"
          video=0
        else
          pattern_and_tone -c:a libmp3lame -b:a 32k -shortest -f flv "$work/raw.flv"
          video=1
        fi
        yamdi -i "$work/raw.flv" -o "$clip"
        ;;
      *) echo "unknown kind $kind" >&2; exit 2 ;;
    esac
    protected=$clip.frmv
    "$seal" "$clip" "$protected"
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    stored_position() { awk '/^[0-9a-f]+ [0-9.]+$/ { print $2 }' "$store" 2>/dev/null; }
    position_past() { awk -v p="$(stored_position)" -v min="$1" 'BEGIN { exit !(p != "" && p + 0 >= min) }'; }
    view_shot() { import -window root -crop "$view_geometry" "$1"; }
    differs_from() {
      view_shot "$work/now.png"
      [ "$(compare -metric AE "$1" "$work/now.png" null: 2>&1 || true)" != "0" ]
    }
    # jump_and_play_on KEY: jumps with KEY (a tenth of the length per digit) and sees the
    # position pass that point by 2 s (reports come every 4 s while playing) and, with a
    # picture, the picture move on after the jump.
    jump_and_play_on() {
      local to=$(($1 * seconds / 10))
      xdotool type "$1"
      wait_until 20 "key $1 to jump to $to s" position_past "$to"
      if [ "$video" = 1 ]; then
        view_shot "$work/there.png"
        wait_until 10 "the picture to move on after key $1" differs_from "$work/there.png"
      fi
      wait_until 20 "playback to go on after key $1" position_past $((to + 2))
    }

    # A file that plays has taken the keyboard focus into the page.
    start_clipview "$clipview" "$protected"
    view_geometry="$((mw))x$((mh - 30))+$mx+$((my + 30))"
    wait_until 30 "playback to start" position_past 1
    jump_and_play_on 5
    close_clipview
    left=$(stored_position)
    left_stamp=$(stat -c %y "$store")

    start_clipview "$clipview" "$protected"
    reported_there() {
      [ "$(stat -c %y "$store" 2>/dev/null)" != "$left_stamp" ] &&
        awk -v p="$(stored_position)" -v l="$left" 'BEGIN { exit !(p != "" && p + 0 >= l - 1) }'
    }
    wait_until 30 "the second launch to report $left s" reported_there
    wait_until 20 "playback to go on from $left s" position_past "$(awk -v p="$left" 'BEGIN { print p + 2 }')"
    jump_and_play_on 8
    close_clipview
    echo "$kind: left at $left s, went on on the second launch and after key 8 to $(stored_position) s"
    # Escape ends the program also while the view is still black, the page loading and the
    # file being resumed.
    start_clipview "$clipview" "$protected"
    close_clipview
    ;;

  seek)
    seal=$3
    clip=$4
    need_page_seal_and_clip
    mkdir -p "$work/media"
    # The metadata's index renamed in place ("keyframes" to "keyfraXes", same length), so
    # the page and the server see an FLV without one, as ffmpeg writes it.
    python3 - "$clip" "$work/media/clip.flv" <<'PY' || fail "no keyframe index in $clip"
import sys
data = open(sys.argv[1], "rb").read()
key = b"\x00\x09keyframes\x03"
if data.count(key) != 1:
    sys.exit(1)
open(sys.argv[2], "wb").write(data.replace(key, b"\x00\x09keyfraXes\x03"))
PY
    protected=$work/media/clip.flv.frmv
    "$seal" "$work/media/clip.flv" "$protected"
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    # Where the page last reported the clip to be (stored at the latest when the program ends).
    stored_position() { awk '/^[0-9a-f]+ [0-9.]+$/ { print $2 }' "$store" 2>/dev/null; }
    # The file is remembered at 0 as it starts; a report past that says it plays.
    position_known() { awk -v p="$(stored_position)" 'BEGIN { exit !(p != "" && p + 0 > 0) }'; }
    view_shot() { import -window root -crop "$view_geometry" "$1"; }
    differs_from() {
      view_shot "$work/now.png"
      [ "$(compare -metric AE "$1" "$work/now.png" null: 2>&1 || true)" != "0" ]
    }

    # jump KEY SECONDS: plays the clip, jumps with KEY (a tenth of the length per digit) to
    # SECONDS, sees the picture change and then move on there, and ends the program. The
    # stored position is past SECONDS although less time has been played than that.
    jump() {
      rm -f "$store"
      start_clipview "$clipview" "$protected"
      view_geometry="$((mw))x$((mh - 30))+$mx+$((my + 30))"
      wait_until 30 "playback to be reported" position_known
      local playing
      playing=$(now_ms)
      # A click on the picture gives the page the keys (and pauses); k plays on.
      xdotool mousemove "$view_x" "$view_y" click 1
      sleep 0.3
      xdotool key k
      view_shot "$work/before.png"
      xdotool type "$1"
      wait_until 10 "the picture to jump" differs_from "$work/before.png"
      view_shot "$work/there.png"
      wait_until 10 "the picture to move on after the jump" differs_from "$work/there.png"
      close_clipview
      local at played
      at=$(stored_position)
      played=$(($(now_ms) - playing))
      echo "key $1: left at $at s after $played ms of playback"
      awk -v p="$at" -v s="$2" -v ms="$played" 'BEGIN { exit !(p >= s && p > ms / 1000 + 1) }' ||
        fail "key $1 left the clip at $at s after $played ms"
    }
    # The clip lasts 45 s: 5 goes to 22.5 s, 8 to 36 s.
    jump 5 22.5
    jump 8 36
    ;;

  sound)
    # The file given on the command line starts with sound, without a click, for an ordinary
    # user in a new home:
    # the player page with a probe that paints a corner of the view green once the video has
    # played a second with sound, red when it plays muted or silent.
    clip=$3
    page=$(dirname "$clipview")/player
    [ -f "$page/player.html" ] || { echo "the player page is not built"; exit 77; }
    mkdir -p "$work/app"
    cp "$clipview" "$work/app/clipview"
    cp -r "$(dirname "$clipview")/icons" "$page" "$work/app/"
    probe='<div id="probe" style="position:fixed;left:0;top:0;width:24px;height:24px;z-index:2147483647;background:#0000ff"></div>'
    probe+='<script>setInterval(function(){var v=document.getElementById("video"),p=document.getElementById("probe");'
    probe+='if(v.currentTime>=1)p.style.background=v.paused||v.muted||v.volume===0?"#ff0000":"#00ff00";},200);</script>'
    awk -v probe="$probe" '/<\/body>/ { print probe } { print }' "$page/player.html" >"$work/app/player/player.html"
    as_ordinary_user
    start_clipview "${as_user[@]}" "$work/app/clipview" "$clip"
    probe_x=$((mx + 8))
    probe_y=$((my + 30 + 8))
    wait_until 30 "the page" pixel_is "$probe_x" "$probe_y" "0 0 255"
    played() { ! pixel_is "$probe_x" "$probe_y" "0 0 255"; }
    wait_until 30 "a second of playback" played
    pixel_is "$probe_x" "$probe_y" "0 255 0" || fail "the file plays muted (the engine refused it sound)"
    close_clipview
    ;;

  ports)
    # An ordinary user cannot bind 881: every launch takes the same fixed port instead, and
    # only with those taken one the system chooses. What earlier launches left in the user's
    # folder (here the service workers of a page on such ports) is gone after a launch.
    page=$(dirname "$clipview")/player
    [ -f "$page/player.html" ] || { echo "the player page is not built"; exit 77; }
    as_ordinary_user
    # The engine's service worker registrations, one "origin scope" key per line.
    registrations() {
      python3 - "$XDG_DATA_HOME"/clipview/serviceworkers/ServiceWorkerRegistrations-*.sqlite3 <<'PY' 2>/dev/null
import sqlite3, sys
for path in sys.argv[1:]:
    for (key,) in sqlite3.connect("file:%s?mode=ro" % path, uri=True).execute("select key from Records"):
        print(key)
PY
    }
    worker_count() { registrations | grep -c . || true; }
    listening_port() { ss -ltnpH | awk -v p="pid=$pid," 'index($0, p) { sub(/.*:/, "", $4); print $4 }'; }
    is_listening() { [ -n "$(listening_port)" ]; }
    has_worker() { registrations | grep -q "_127.0.0.1_${port}_"; }
    no_workers() { [ "$(worker_count)" -eq 0 ]; }
    only_own_worker() { has_worker && [ "$(worker_count)" -eq 1 ]; }
    page_shown() { pixel_is "$view_x" "$view_y" "$shown_colour"; }
    # launch PROGRAM COLOUR [worker|cleared]: starts PROGRAM, waits for its page to show COLOUR
    # (and for its own service worker alone, or for no worker at all, to be in the user's folder),
    # closes it. The engine writes its registrations to that folder a moment after it changed
    # them, so a program closed at once may leave the folder as it was.
    launch() {
      shown_colour=$2
      start_clipview "${as_user[@]}" "$1"
      wait_until 10 "the server" is_listening
      port=$(listening_port)
      wait_until 30 "the page" page_shown
      case "${3:-}" in
        worker) wait_until 30 "the service worker on port $port alone" only_own_worker ;;
        cleared) wait_until 10 "the service workers of earlier launches to be gone" no_workers ;;
      esac
      close_clipview
      echo "$1 on port $port: $(worker_count) service worker registrations kept"
    }
    fixed_port() { case "$port" in 881 | 18810 | 18811 | 18812) return 0 ;; esac; return 1; }

    launch "$clipview" "0 0 0"
    [ "$port" = 18810 ] || fail "the first launch listens on port '$port', not 18810"
    launch "$clipview" "0 0 0"
    [ "$port" = 18810 ] || fail "the second launch listens on port '$port', not 18810"

    # A page that registers a service worker (as the player's page once did), on ports the
    # system chose.
    mkdir -p "$work/old/player"
    cp "$clipview" "$work/old/clipview"
    cp -r "$(dirname "$clipview")/icons" "$work/old/icons"
    echo 'self.addEventListener("fetch", function () {});' >"$work/old/player/sw.js"
    cat >"$work/old/player/player.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; background: #00ff00; }</style>
<script>navigator.serviceWorker.register("sw.js");</script></head><body></body></html>
HTML
    python3 -c 'import socket, time
held = []
for port in (18810, 18811, 18812):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port)); s.listen(1); held.append(s)
print("taken", flush=True)
time.sleep(120)' >"$work/holder" &
    holder=$!
    trap 'kill $holder 2>/dev/null || true; cleanup' EXIT
    held() { [ -s "$work/holder" ]; }
    pid=$holder wait_until 5 "the ports to be taken" held
    launch "$clipview" "0 0 0"
    ! fixed_port || fail "listening on port $port with the fixed ports taken"
    # Each launch clears what the one before left: only its own worker stays.
    for run in 1 2; do
      launch "$work/old/clipview" "0 255 0" worker
      [ "$(worker_count)" -eq 1 ] || fail "$(worker_count) service workers kept after launch $run"
    done
    kill "$holder"
    wait "$holder" 2>/dev/null || true

    launch "$clipview" "0 0 0" cleared
    [ "$port" = 18810 ] || fail "listening on port '$port' once 18810 is free again"
    [ "$(worker_count)" -eq 0 ] || fail "$(worker_count) service workers of earlier launches are kept"
    ;;

  maximise)
    # The window manager's maximise (evilwm: Ctrl+Alt+X) fills the screen, and the view
    # fills the window below the button band, maximised and restored.
    command -v evilwm >/dev/null || { echo "no window manager (evilwm)"; exit 77; }
    evilwm >/dev/null 2>&1 &
    wm=$!
    trap 'kill $wm 2>/dev/null || true; cleanup' EXIT
    stand_in_app "$3"
    start_clipview "$work/app/clipview"
    wait_until 30 "the page" pixel_is "$view_x" "$view_y" "0 0 255"
    read -r _ _ w0 h0 < <(geometry_of "$main")
    hints=$(xprop -id "$main" WM_NORMAL_HINTS)
    echo "$hints"
    if grep -q 'program specified maximum size' <<<"$hints"; then
      read -r maxw maxh < <(sed -n 's/.*maximum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
      [ "$maxw" -ge 1280 ] && [ "$maxh" -ge 1000 ] || fail "the window may grow to ${maxw}x$maxh only"
    fi
    view_fills() {
      read -r mx my mw mh < <(geometry_of "$main")
      pixel_is $((mx + 2)) $((my + 32)) "0 0 255" && pixel_is $((mx + mw - 3)) $((my + mh - 3)) "0 0 255" &&
        ! pixel_is $((mx + mw / 2)) $((my + 25)) "0 0 255"
    }
    is_maximised() { read -r _ _ w h < <(geometry_of "$main"); [ "$w" -ge 1270 ] && [ "$h" -ge 980 ]; }
    is_restored() { read -r _ _ w h < <(geometry_of "$main"); [ "$w" -eq "$w0" ] && [ "$h" -eq "$h0" ]; }
    xdotool windowfocus --sync "$main" key ctrl+alt+x
    wait_until 10 "the window to be maximised" is_maximised
    wait_until 10 "the view to fill the maximised window" view_fills
    xdotool windowfocus --sync "$main" key ctrl+alt+x
    wait_until 10 "the window to be restored" is_restored
    wait_until 10 "the view to fill the restored window" view_fills
    close_clipview
    ;;

  placement)
    # The window's place, size and maximised state are kept in the resume store from one launch
    # to the next; what the store says is fitted onto the screen (1280 x 1024 here).
    command -v evilwm >/dev/null || { echo "no window manager (evilwm)"; exit 77; }
    evilwm >/dev/null 2>&1 &
    wm=$!
    trap 'kill $wm 2>/dev/null || true; cleanup' EXIT
    stand_in_app "$3"
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    # near X Y W H: the window stands within 2 pixels of that (a border the manager draws).
    near() {
      read -r x y w h < <(geometry_of "$main")
      awk -v a="$x $y $w $h" -v b="$*" 'BEGIN { split(a, p); split(b, q)
        for (i = 1; i <= 4; i++) { d = p[i] - q[i]; if (d < -2 || d > 2) exit 1 } }'
    }
    is_maximised() { read -r _ _ w h < <(geometry_of "$main"); [ "$w" -ge 1270 ] && [ "$h" -ge 980 ]; }
    on_screen() {
      read -r x y w h < <(geometry_of "$main")
      [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] &&
        [ "$w" -ge 200 ] && [ "$h" -ge 100 ]
    }
    # The page shows in the middle of the view where the window stands now; the keys and the
    # pointer of close_clipview go there.
    page_shown_there() {
      read -r mx my mw mh < <(geometry_of "$main")
      view_x=$((mx + mw / 2))
      view_y=$((my + 30 + (mh - 30) / 2))
      pixel_is "$view_x" "$view_y" "0 0 255"
    }
    start_clipview "$work/app/clipview"
    wait_until 30 "the page" page_shown_there
    xdotool windowsize --sync "$main" 700 500 windowmove --sync "$main" 100 80
    wait_until 10 "the window to move" near 100 80 700 500
    wait_until 10 "the page in the moved window" page_shown_there
    close_clipview

    start_clipview "$work/app/clipview"
    wait_until 10 "the window where it was left" near 100 80 700 500
    wait_until 30 "the page" page_shown_there
    xdotool windowfocus --sync "$main" key ctrl+alt+x
    wait_until 10 "the window to be maximised" is_maximised
    wait_until 10 "the page in the maximised window" page_shown_there
    close_clipview

    start_clipview "$work/app/clipview"
    wait_until 10 "the window maximised as it was left" is_maximised
    wait_until 30 "the page" page_shown_there
    xdotool windowfocus --sync "$main" key ctrl+alt+x
    wait_until 10 "the window to go back to its size" near 100 80 700 500
    wait_until 10 "the page in the restored window" page_shown_there
    close_clipview

    for stored in "50000 -70000 900 600 normal" "-300 -200 99999 99999 normal" \
      "400 300 -5000 -5000 normal" "-99999999999 20 640 480 maximised"; do
      printf 'clipview-resume 1\nwindow %s\n' "$stored" >"$store"
      start_clipview "$work/app/clipview"
      wait_until 30 "the page" page_shown_there
      on_screen || fail "stored \"$stored\" opens the window at $(geometry_of "$main")"
      echo "stored \"$stored\": window at $(geometry_of "$main")"
      close_clipview
    done
    ;;

  unplayable)
    # A file that is not there, and a protected file cut short in its head, each named on the
    # command line: the window shows the error text with its cause, stderr names the file and
    # the problem, and the program stays until the user ends it. A probe in the player page
    # paints a corner of the view green once the error text shows with a cause.
    seal=$3
    clip=$4
    need_page_seal_and_clip
    page=$(dirname "$clipview")/player
    mkdir -p "$work/app" "$work/media"
    cp "$clipview" "$work/app/clipview"
    cp -r "$(dirname "$clipview")/icons" "$page" "$work/app/"
    probe='<div id="probe" style="position:fixed;left:0;top:0;width:24px;height:24px;z-index:2147483647;background:#0000ff"></div>'
    probe+='<script>setInterval(function(){var m=document.getElementById("message"),c=document.getElementById("message-cause");'
    probe+='if(!m.hidden&&c.textContent!=="")document.getElementById("probe").style.background="#00ff00";},200);</script>'
    awk -v probe="$probe" '/<\/body>/ { print probe } { print }' "$page/player.html" >"$work/app/player/player.html"
    "$seal" "$clip" "$work/media/whole.frmv"
    head -c 60 "$work/media/whole.frmv" >"$work/media/cut.frmv"
    for case in "nosuch.frmv:no such file" "cut.frmv:not a protected video, or damaged"; do
      file=${case%%:*}
      problem=${case#*:}
      start_clipview bash -c 'exec "$0" "$1" 2>"$2"' "$work/app/clipview" "$work/media/$file" \
        "$work/stderr"
      probe_x=$((mx + 8))
      probe_y=$((my + 30 + 8))
      shows_cause() { pixel_is "$probe_x" "$probe_y" "0 255 0"; }
      wait_until 30 "the error text with its cause for $file" shows_cause
      grep -qF "$file: $problem" "$work/stderr" ||
        fail "stderr does not say \"$file: $problem\": $(cat "$work/stderr")"
      close_clipview
    done
    ;;

  speed)
    # The speed control reads on the dark control bar: the engine draws it as the page styles it,
    # not as the desktop theme's light box (near-white text on light grey). A style in the player
    # page puts the control at the view's top left corner, where its ground is sampled.
    page=$(dirname "$clipview")/player
    [ -f "$page/player.html" ] || { echo "the player page is not built"; exit 77; }
    mkdir -p "$work/app"
    cp "$clipview" "$work/app/clipview"
    cp -r "$(dirname "$clipview")/icons" "$page" "$work/app/"
    probe='<style>#speed{position:fixed;left:0;top:0;z-index:2147483647}#player.idle #controls{visibility:visible}</style>'
    awk -v probe="$probe" '/<\/body>/ { print probe } { print }' "$page/player.html" >"$work/app/player/player.html"
    start_clipview "$work/app/clipview"
    ground_x=$((mx + 3))
    ground_y=$((my + 30 + 14))
    drawn() { ! pixel_is "$ground_x" "$ground_y" "0 0 0"; }
    wait_until 30 "the speed control" drawn
    sleep 1
    read -r r g b < <(pixel_at "$ground_x" "$ground_y")
    [ $((r + g + b)) -lt 240 ] || fail "the speed control is drawn on a light ground ($r $g $b)"
    close_clipview
    ;;

  course)
    # A folder of three short sealed lessons given as `clipview DIR`: the first plays, n moves
    # to the next, the last ends without starting over, and a restart offers the files played
    # as "继续观看", the last one first (the key 1 resumes it).
    seal=$3
    clip=$4
    need_page_seal_and_clip
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    course=$work/media/课程
    mkdir -p "$course"
    for lesson in 第1课 第2课 第10课; do "$seal" "$clip" "$course/$lesson.flv.frmv"; done
    # The path of the file played last: "file <key> <length> <path>" follows its key's line.
    newest_file() {
      awk '/^[0-9a-f]+ [0-9.]+$/ { path = "" } /^file / { sub(/^file [^ ]+ [^ ]+ /, ""); path = $0 }
        END { print path }' "$store" 2>/dev/null
    }
    newest_is() { [ "$(newest_file)" = "$course/$1.flv.frmv" ]; }
    # Where the file played last was left, in seconds.
    newest_position() { awk '/^[0-9a-f]+ [0-9.]+$/ { p = $2 } END { print p }' "$store" 2>/dev/null; }
    has_open() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "$course/$1.flv.frmv"; }

    start_clipview "$clipview" "$course"
    wait_until 30 "the first lesson" newest_is 第1课
    wait_until 20 "the first lesson to be streamed" has_open 第1课
    xdotool key n
    wait_until 20 "n to play the second lesson" newest_is 第2课
    xdotool key n
    wait_until 20 "n to play the last lesson" newest_is 第10课
    wait_until 20 "the last lesson to be streamed" has_open 第10课
    # The last lesson plays to its end and stays there: no countdown, no first lesson again
    # (another file would be the one played last at once). The clip lasts 10 s, the
    # countdown after a file 5 s.
    sleep 17
    newest_is 第10课 || fail "after the last lesson $(newest_file) played"
    close_clipview
    awk -v p="$(newest_position)" 'BEGIN { exit !(p + 0 >= 9) }' ||
      fail "the last lesson was left at $(newest_position) s, not at its end"
    [ "$(grep -c '^file ' "$store")" -eq 3 ] || fail "the store holds $(grep -c '^file ' "$store") files"

    # Started again without a file: the recent files show; the key 1 resumes the newest.
    start_clipview "$clipview"
    # The recent files' box, dark grey, in the middle of the black page of the window where it
    # stands now (it opens where it was left).
    recent_shown() {
      read -r mx my mw mh < <(geometry_of "$main")
      view_x=$((mx + mw / 2))
      view_y=$((my + 30 + (mh - 30) / 2))
      pixel_is "$view_x" "$view_y" "30 30 30" && pixel_is $((mx + 20)) $((my + 60)) "0 0 0"
    }
    wait_until 30 "the recent files" recent_shown
    # No click first: the key goes to the window under the pointer, and in it to the page.
    xdotool mousemove $((mx + 20)) $((my + 60))
    xdotool key 1
    wait_until 20 "1 to resume the last lesson" has_open 第10课
    close_clipview
    newest_is 第10课 || fail "the restart played $(newest_file)"
    ;;

  license)
    cliptool=$3
    clip=$4
    seal=$cliptool
    need_page_seal_and_clip
    [ -x "$cliptool" ] || { echo "no cliptool at $cliptool"; exit 77; }
    # This run's own machine: the viewer's key is sealed to it, not to /etc/machine-id.
    export CLIP_MACHINE_ID=$work/machine-id
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$CLIP_MACHINE_ID"
    printf 'seller password\n' >"$work/seller-password"
    "$cliptool" seller init --password-file "$work/seller-password" >/dev/null
    course=$work/media/课程
    mkdir -p "$work/plain" "$course"
    cp "$clip" "$work/plain/第1课.flv"
    cp "$clip" "$work/plain/第2课.flv"
    "$cliptool" seal --course "Go 入门" --password-file "$work/seller-password" --out "$course" \
      "$work/plain" >/dev/null
    code=$("$cliptool" machine-code)
    issued=$("$cliptool" license issue --course "Go 入门" --to "$code" --label "张三 138****1234" \
      --password-file "$work/seller-password" -o "$work/zhang.license")
    mark_code=${issued##* }

    # A probe in the player page paints a corner green while the licence screen says 未找到授权
    # with this machine's code.
    page=$(dirname "$clipview")/player
    mkdir -p "$work/app"
    cp "$clipview" "$work/app/clipview"
    cp -r "$(dirname "$clipview")/icons" "$page" "$work/app/"
    probe='<div id="probe" style="position:fixed;left:0;top:0;width:24px;height:24px;z-index:2147483647;background:#0000ff"></div>'
    probe+='<script>setInterval(function(){var b=document.getElementById("license"),h=document.getElementById("license-headline"),c=document.getElementById("license-code");'
    probe+="document.getElementById(\"probe\").style.background=(!b.hidden&&h.textContent===\"未找到授权\"&&c.textContent===\"$code\")?\"#00ff00\":\"#0000ff\";},200);</script>"
    # A second probe beside it: green while the buyer's mark (label and code) lies over the
    # picture, red while the picture plays with no mark.
    probe+='<div id="probe-mark" style="position:fixed;left:24px;top:0;width:24px;height:24px;z-index:2147483647;background:#0000ff"></div>'
    probe+='<script>setInterval(function(){var m=document.getElementById("mark"),v=document.getElementById("video"),s=m&&getComputedStyle(m);'
    probe+="document.getElementById(\"probe-mark\").style.background=(m&&m.parentNode.id===\"player\"&&s.display!==\"none\"&&s.visibility===\"visible\"&&m.textContent===[\"张三 138****1234\",\"$mark_code\"].join(String.fromCharCode(10)))?\"#00ff00\":(!m&&v.currentTime>1&&!v.paused)?\"#ff0000\":\"#0000ff\";},200);</script>"
    awk -v probe="$probe" '/<\/body>/ { print probe } { print }' "$page/player.html" >"$work/app/player/player.html"

    has_open() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "$course/$1.flv.frmv"; }
    start_clipview bash -c 'exec "$0" "$1" 2>"$2"' "$work/app/clipview" "$course/第1课.flv.frmv" \
      "$work/stderr"
    probe_x=$((mx + 8))
    probe_y=$((my + 30 + 8))
    asks_for_licence() { pixel_is "$probe_x" "$probe_y" "0 255 0"; }
    wait_until 30 "the page to say 未找到授权 with the 机器码" asks_for_licence
    has_open 第1课 && fail "clipview opened the lesson without a licence"

    choose_file "$work/zhang.license"
    wait_until 30 "the lesson to play on the licence" has_open 第1课
    licence_gone() { ! asks_for_licence; }
    wait_until 20 "the licence screen to give way" licence_gone
    kept=("$XDG_DATA_HOME"/clipview/licenses/*.license)
    [ -f "${kept[0]}" ] || fail "the licence was not kept in the data folder"
    cmp -s "${kept[0]}" "$work/zhang.license" || fail "the kept licence differs from the one given"
    marked() { pixel_is $((probe_x + 24)) "$probe_y" "0 255 0"; }
    wait_until 20 "the buyer's mark over the licensed lesson" marked

    xdotool mousemove "$view_x" "$view_y"
    xdotool key n
    wait_until 30 "n to play the next lesson" has_open 第2课
    has_window "播放密码" && fail "the next lesson asked a question"
    asks_for_licence && fail "the next lesson asked for a licence"
    wait_until 20 "the buyer's mark over the next lesson" marked
    [ "$(grep -c 'no licence lets it play' "$work/stderr")" -eq 1 ] ||
      fail "stderr: $(cat "$work/stderr")"
    close_clipview

    # A lesson sealed with a password names no buyer: it plays with no mark.
    printf 'lesson one\n' >"$work/password"
    mkdir -p "$work/sealed"
    "$cliptool" seal --password --password-file "$work/password" --out "$work/sealed" \
      "$work/plain/第1课.flv" >/dev/null
    start_clipview "$work/app/clipview" "$work/sealed/第1课.flv.frmv"
    wait_until 30 "the password dialog" has_window "播放密码"
    xdotool windowfocus --sync "$(window_of "播放密码")" type --delay 10 "lesson one"
    xdotool key Return
    probe_x=$((mx + 8))
    probe_y=$((my + 30 + 8))
    unmarked() { pixel_is $((probe_x + 24)) "$probe_y" "255 0 0"; }
    wait_until 30 "the password-sealed lesson to play with no mark" unmarked
    close_clipview
    ;;

  damaged)
    # A course of two lessons sealed with a password, the first with one chunk altered a
    # third of the way in, given as `clipview DIR`: the first lesson stops at the damage
    # and is left there, not played to its end and not followed by the second lesson.
    seal=$3
    clip=$4
    need_page_seal_and_clip
    export XDG_STATE_HOME=$work/home/state
    store=$XDG_STATE_HOME/clipview/resume
    course=$work/media/课程
    mkdir -p "$course"
    printf 'lesson one\n' >"$work/password"
    for lesson in 第1课 第2课; do "$seal" "$clip" "$course/$lesson.mp4.frmv" "$work/password"; done
    # Chunk 2 of the first lesson (176-byte header, chunks of 65536 bytes and a 16-byte tag).
    python3 - "$course/第1课.mp4.frmv" <<'PY'
import sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(176 + 2 * (65536 + 16) + 100)
    byte = f.read(1)[0]
    f.seek(-1, 1)
    f.write(bytes([byte ^ 1]))
PY
    newest_file() {
      awk '/^[0-9a-f]+ [0-9.]+$/ { path = "" } /^file / { sub(/^file [^ ]+ [^ ]+ /, ""); path = $0 }
        END { print path }' "$store" 2>/dev/null
    }
    newest_is() { [ "$(newest_file)" = "$course/$1.mp4.frmv" ]; }
    newest_position() { awk '/^[0-9a-f]+ [0-9.]+$/ { p = $2 } END { print p }' "$store" 2>/dev/null; }
    has_open() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "$course/$1.mp4.frmv"; }

    # A probe in the player page paints a corner of the view green once the page says the file
    # is damaged.
    page=$(dirname "$clipview")/player
    mkdir -p "$work/app"
    cp "$clipview" "$work/app/clipview"
    cp -r "$(dirname "$clipview")/icons" "$page" "$work/app/"
    probe='<div id="probe" style="position:fixed;left:0;top:0;width:24px;height:24px;z-index:2147483647;background:#0000ff"></div>'
    probe+='<script>setInterval(function(){var m=document.getElementById("message"),c=document.getElementById("message-cause");'
    probe+='if(!m.hidden&&c.textContent.indexOf("文件已损坏")===0)document.getElementById("probe").style.background="#00ff00";},200);</script>'
    awk -v probe="$probe" '/<\/body>/ { print probe } { print }' "$page/player.html" >"$work/app/player/player.html"

    dialog_title="播放密码"
    start_clipview "$work/app/clipview" "$course"
    wait_until 30 "the password dialog" has_window "$dialog_title"
    xdotool windowfocus --sync "$(window_of "$dialog_title")" type --delay 10 "lesson one"
    xdotool key Return
    wait_until 30 "the first lesson to be streamed" has_open 第1课
    wait_until 30 "the first lesson" newest_is 第1课
    probe_x=$((mx + 8))
    probe_y=$((my + 30 + 8))
    says_damaged() { pixel_is "$probe_x" "$probe_y" "0 255 0"; }
    wait_until 40 "the page to say the lesson is damaged" says_damaged
    # An end taken for real would bring the second lesson after the 5-second countdown.
    sleep 8
    newest_is 第1课 || fail "after the damaged lesson $(newest_file) played"
    close_clipview
    awk -v p="$(newest_position)" 'BEGIN { exit !(p + 0 > 1 && p + 0 < 15) }' ||
      fail "the damaged lesson was left at $(newest_position) s"
    ;;

  remote-course)
    # A course sealed for licensed playback on a web server (nginx on 127.0.0.1), its course file
    # beside the lessons, given as `clipview URL/course.txt` with the buyer's licence kept on this
    # machine: the first lesson plays from its address, n plays the second, Escape ends.
    cliptool=$3
    clip=$4
    seal=$cliptool
    need_page_seal_and_clip
    nginx=$(command -v nginx || echo /usr/sbin/nginx)
    [ -x "$nginx" ] || { echo "nginx is not installed (scripts/deps.sh installs it)"; exit 77; }
    export XDG_STATE_HOME=$work/home/state CLIP_MACHINE_ID=$work/machine-id
    store=$XDG_STATE_HOME/clipview/resume
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$CLIP_MACHINE_ID"
    printf 'seller password\n' >"$work/seller-password"
    "$cliptool" seller init --password-file "$work/seller-password" >/dev/null
    mkdir -p "$work/plain" "$work/www/course" "$work/nginx/logs" "$work/nginx/temp"
    cp "$clip" "$work/plain/第1课.flv"
    cp "$clip" "$work/plain/第2课.flv"
    "$cliptool" seal --course "远程课" --password-file "$work/seller-password" --out "$work/www/course" \
      "$work/plain" >/dev/null
    # Kept where clipview keeps a licence it was given: the lessons play with no question.
    mkdir -p "$XDG_DATA_HOME/clipview/licenses"
    "$cliptool" license issue --course "远程课" --to "$("$cliptool" machine-code | head -n 1)" \
      --label "张三" --password-file "$work/seller-password" \
      -o "$XDG_DATA_HOME/clipview/licenses/zhang.license" >/dev/null
    # The course file's lesson lines, in order: names relative to its folder, percent-encoded.
    mapfile -t lessons < <(sed -n 's/^lesson //p' "$work/www/course/course.txt")
    [ "${#lessons[@]}" -eq 2 ] || fail "course.txt lists ${#lessons[@]} lessons"
    # nginx's workers run as nobody when it is started as the superuser.
    chmod a+x "$work"
    chmod -R a+rX "$work/www"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  log_format ranges '\$request_uri \$status';
  access_log $work/nginx/logs/access.log ranges;
  client_body_temp_path $work/nginx/temp;
  proxy_temp_path $work/nginx/temp;
  fastcgi_temp_path $work/nginx/temp;
  uwsgi_temp_path $work/nginx/temp;
  scgi_temp_path $work/nginx/temp;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
    "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/start.log" &
    server=$!
    # A failure shows what clipview said on stderr (a refused address names the server's status).
    trap 'status=$?; kill $server 2>/dev/null || true
      [ "$status" -eq 0 ] || tail -n 20 "$work/stderr" 2>/dev/null || true; cleanup' EXIT
    base=http://127.0.0.1:$port/course
    serving() { curl -s -o /dev/null "$base/course.txt"; }
    pid=$server wait_until 20 "nginx to serve the course" serving

    # Where the lesson at an address was last reported, in seconds: "file <key> <length> <path>"
    # follows its key's line.
    position_of() {
      awk -v path="$base/$1" '/^[0-9a-f]+ [0-9.]+$/ { p = $2 }
        /^file / { sub(/^file [^ ]+ [^ ]+ /, ""); if ($0 == path) at = p } END { print at }' \
        "$store" 2>/dev/null
    }
    # Reports come every 4 s while playing: one past 2 s says the lesson plays on.
    plays_past_2s() { awk -v p="$(position_of "$1")" 'BEGIN { exit !(p != "" && p + 0 >= 2) }'; }
    fetched() { grep -q "^/course/$1 206$" "$work/nginx/logs/access.log"; }

    start_clipview bash -c 'exec "$0" "$1" 2>"$2"' "$clipview" "$base/course.txt" "$work/stderr"
    wait_until 40 "the first lesson to play past 2 s" plays_past_2s "${lessons[0]}"
    fetched "${lessons[0]}" || fail "the first lesson was not fetched in ranges"
    xdotool mousemove "$view_x" "$view_y"
    xdotool key n
    wait_until 40 "n to play the second lesson past 2 s" plays_past_2s "${lessons[1]}"
    fetched "${lessons[1]}" || fail "the second lesson was not fetched in ranges"
    has_window "播放密码" && fail "a lesson asked for a password"
    close_clipview
    ;;

  *)
    echo "usage: $0 bridge|play|argument|drop|relaunch|sound|maximise|course ..." >&2
    exit 2
    ;;
esac
echo "PASS: $mode"

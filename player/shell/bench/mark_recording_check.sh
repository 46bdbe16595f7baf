#!/usr/bin/env bash
# Whether a screen recording of a licensed lesson names its buyer. A course sealed for licensed
# playback (this run's keyring and machine ID) is played in the real clipview window, SECONDS
# (default 60) in fullscreen and SECONDS in a small window, recorded losslessly with ffmpeg's
# x11grab; one frame a second is read by mark_frames_read.sh (tesseract, beside this script).
# Prints the frames and the ten-second windows in which the licence's code was read (the goal: 9
# of every 10 windows), what `cliptool license who` says of the code read most, and the video
# element's dropped frames with the mark and in the same run without it (the goal: within 1 %);
# exits 1 when a goal is not met.
#   mark_recording_check.sh <clipview> <cliptool> <clip> [seconds]
# CLIP_MARK_KEEP=DIR keeps the marked recordings and the seller's register there, for reading
# them again with mark_frames_read.sh (XDG_DATA_HOME=DIR/data).
# Needs xvfb-run, evilwm, xdotool, ImageMagick, ffmpeg and tesseract with its English data;
# exits 2 when one is missing.
set -euo pipefail

missing=()
for tool in xvfb-run evilwm xdotool xwininfo import convert identify ffmpeg tesseract; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if command -v tesseract >/dev/null; then
  tesseract --list-langs 2>/dev/null | grep -qx eng || missing+=("tesseract data eng")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]}" >&2
  echo "on Debian: apt-get install xvfb evilwm xdotool x11-utils imagemagick ffmpeg tesseract-ocr tesseract-ocr-eng" >&2
  exit 2
fi

if [ -z "${CLIP_BENCH_INNER:-}" ]; then
  export CLIP_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

clipview=$(realpath "$1")
cliptool=$(realpath "$2")
clip=$(realpath "$3")
seconds=${4:-60}
label="张三 138****1234"
work=$(mktemp -d)
pid=""
recorder=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "${CLIP_MARK_KEEP:-}" ]; then
    mkdir -p "$CLIP_MARK_KEEP"
    cp "$work"/marked-*.mkv "$CLIP_MARK_KEEP/" 2>/dev/null || true
    cp -r "$work/home/data" "$CLIP_MARK_KEEP/" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
export XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state
export CLIP_MACHINE_ID=$work/machine-id
mkdir -p "$HOME" "$work/plain" "$work/course"
title="KovanFLV视频加密系统--播放器演示"

now_ms() { date +%s%3N; }
window_of() { xwininfo -root -tree | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }'; }
has_window() { [ -n "$(window_of "$1")" ]; }
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}
pixel_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- |
    sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + limit * 1000))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || { echo "timed out waiting for $what" >&2; exit 1; }
    sleep 0.2
  done
}

# Fullscreen goes through the window manager.
evilwm >/dev/null 2>&1 &
wm=$!

# The licensed course: one lesson long enough for both parts (the clip over and over).
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$CLIP_MACHINE_ID"
printf 'seller password\n' >"$work/seller-password"
"$cliptool" seller init --password-file "$work/seller-password" >/dev/null 2>&1
loops=$((2 * seconds / 10 + 4))
ffmpeg -v error -stream_loop "$loops" -i "$clip" -c copy -t $((2 * seconds + 40)) \
  "$work/plain/lesson.${clip##*.}"
"$cliptool" seal --course "Go 入门" --password-file "$work/seller-password" --out "$work/course" \
  "$work/plain" >/dev/null
issued=$("$cliptool" license issue --course "Go 入门" --to "$("$cliptool" machine-code)" \
  --label "$label" --password-file "$work/seller-password" -o "$work/buyer.license")
code=${issued##* }
# Other buyers in the register, so that a code named by license who is not the buyer's by default.
for other in "李四 139****5678" "王五 137****0000"; do
  "$cliptool" license issue --course "Go 入门" --to "$("$cliptool" machine-code)" \
    --label "$other" --password-file "$work/seller-password" -o "$work/other.license" >/dev/null
done
mkdir -p "$XDG_DATA_HOME/clipview/licenses"
cp "$work/buyer.license" "$XDG_DATA_HOME/clipview/licenses/"
lesson=$(ls "$work"/course/*.frmv)

# The page with a probe: two squares in the corner whose colours carry the element's dropped and
# total frames (24 bits each); without the mark, setMark does nothing.
make_app() {
  local app=$1 nomark=$2
  mkdir -p "$app"
  cp "$clipview" "$app/clipview"
  cp -r "$(dirname "$clipview")/icons" "$(dirname "$clipview")/player" "$app/"
  local probe='<div id="probe-dropped" style="position:fixed;left:0;top:0;width:8px;height:8px;z-index:2147483647"></div>'
  probe+='<div id="probe-total" style="position:fixed;left:8px;top:0;width:8px;height:8px;z-index:2147483647"></div>'
  probe+='<script>'
  [ "$nomark" = 1 ] &&
    probe+='Object.defineProperty(window,"setMark",{configurable:false,get:function(){return function(){};},set:function(){}});'
  probe+='function probeColour(n){n=Math.min(n,16777215);return "rgb("+(n>>16&255)+","+(n>>8&255)+","+(n&255)+")";}'
  probe+='setInterval(function(){var q=document.getElementById("video").getVideoPlaybackQuality();'
  probe+='document.getElementById("probe-dropped").style.background=probeColour(q.droppedVideoFrames);'
  probe+='document.getElementById("probe-total").style.background=probeColour(q.totalVideoFrames);},250);</script>'
  awk -v probe="$probe" '/<\/body>/ { print probe } { print }' \
    "$(dirname "$clipview")/player/player.html" >"$app/player/player.html"
}

probe_number() {
  local r g b
  read -r r g b < <(pixel_at "$1" "$2")
  echo $(((r << 16) | (g << 8) | b))
}

# record FILE X Y W H: the area of the screen, losslessly (a lossy codec smears the thin strokes
# of a faint mark over a moving picture past reading).
record() {
  ffmpeg -v error -f x11grab -framerate 5 -video_size "$4x$5" -i "$DISPLAY+$2,$3" -t "$seconds" \
    -c:v libx264rgb -preset ultrafast -qp 0 -y "$1" </dev/null &
  recorder=$!
  wait "$recorder"
  recorder=""
}

# play NAME NOMARK: plays the lesson, fullscreen then in a small window, recording each part (in
# both runs, so that the recorder weighs on both alike); prints "dropped total".
play() {
  local name=$1 nomark=$2 app=$work/app-$1
  make_app "$app" "$nomark"
  rm -rf "$XDG_STATE_HOME"
  (cd "$work" && exec "$app/clipview" "$lesson" 2>"$work/$name.stderr") &
  pid=$!
  wait_for 30 "the main window" has_window "$title"
  main=$(window_of "$title")
  # A run that gives up here leaves no program behind.
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  xdotool windowmove --sync "$main" 0 0
  started() {
    read -r mx my mw mh < <(geometry_of "$main")
    [ "$(probe_number $((mx + 12)) $((my + 34)))" -gt 30 ]
  }
  wait_for 60 "the lesson to play" started
  fullscreen() { [ "$(geometry_of "$main")" = "0 0 1280 1024" ]; }
  windowed() { ! fullscreen; }
  # A key may be lost while the window takes the focus: f again until fullscreen comes.
  local tries
  for tries in 1 2 3 4 5; do
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool mousemove $((mx + mw / 2)) $((my + 30 + (mh - 30) / 2)) key f
    fullscreen_soon() { local until=$(($(now_ms) + 4000)); until fullscreen; do
      [ "$(now_ms)" -lt "$until" ] || return 1; sleep 0.2; done; }
    fullscreen_soon && break
  done
  wait_for 10 "fullscreen" fullscreen
  record "$work/$name-fullscreen.mkv" 0 0 1280 1024
  # Escape leaves fullscreen (and, in the window, would end the program).
  xdotool key Escape
  wait_for 10 "the window to leave fullscreen" windowed
  xdotool windowsize "$main" 640 400
  sleep 2
  read -r mx my mw mh < <(geometry_of "$main")
  record "$work/$name-window.mkv" "$mx" "$my" "$mw" "$mh"
  echo "$(probe_number $((mx + 4)) $((my + 34))) $(probe_number $((mx + 12)) $((my + 34)))"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

# ocr PART: reads one frame a second of the part's recording; prints each second and the code
# license who named for it, if any.
ocr() {
  local part=$1 dir=$work/frames-$1
  mkdir -p "$dir"
  ffmpeg -v error -i "$work/marked-$part.mkv" -vf fps=1 "$dir/%03d.png"
  "$(dirname "$0")/mark_frames_read.sh" "$cliptool" "$dir"/*.png |
    while read -r frame read_code _; do echo "$(basename "$frame" .png) $read_code"; done
}

echo "code issued: $code"
read -r marked_dropped marked_total < <(play marked 0)
read -r plain_dropped plain_total < <(play plain 1)
[ -n "${marked_total:-}" ] && [ -n "${plain_total:-}" ] || { echo "a run did not finish" >&2; exit 1; }

# Both parts at once, one on each core.
ocr fullscreen >"$work/read-fullscreen" &
ocr window >"$work/read-window"
wait $!
all_windows=0 read_windows=0
declare -A reads=()
for part in fullscreen window; do
  declare -A window_read=()
  part_frames=0 part_read_frames=0
  while read -r second read_code; do
    part_frames=$((part_frames + 1))
    slot=$(((10#$second - 1) / 10))
    window_read[$slot]=${window_read[$slot]:-0}
    if [ -n "$read_code" ]; then
      reads[$read_code]=$((${reads[$read_code]:-0} + 1))
      if [ "$read_code" = "$code" ]; then
        part_read_frames=$((part_read_frames + 1))
        window_read[$slot]=1
      fi
    fi
  done <"$work/read-$part"
  part_read=0
  for slot in "${!window_read[@]}"; do part_read=$((part_read + window_read[$slot])); done
  echo "$part: code read in $part_read of ${#window_read[@]} ten-second windows," \
    "$part_read_frames of $part_frames frames"
  all_windows=$((all_windows + ${#window_read[@]}))
  read_windows=$((read_windows + part_read))
  unset window_read
done
echo "ten-second windows read: $read_windows of $all_windows (goal: 90 %)"
for read_code in "${!reads[@]}"; do echo "named ${reads[$read_code]} times: $read_code"; done

most=""
for read_code in "${!reads[@]}"; do
  if [ -z "$most" ] || [ "${reads[$read_code]}" -gt "${reads[$most]}" ]; then most=$read_code; fi
done
names_buyer=0
if [ -n "$most" ]; then
  echo "cliptool license who $most:"
  who=$("$cliptool" license who "$most" 2>&1 || true)
  sed 's/^/  /' <<<"$who"
  grep -qF "label $label " <<<"$who" && names_buyer=1
fi

awk -v md="$marked_dropped" -v mt="$marked_total" -v pd="$plain_dropped" -v pt="$plain_total" 'BEGIN {
  mr = mt > 0 ? 100 * md / mt : 0; pr = pt > 0 ? 100 * pd / pt : 0
  printf "dropped frames with the mark: %d of %d (%.2f %%)\n", md, mt, mr
  printf "dropped frames without it:    %d of %d (%.2f %%)\n", pd, pt, pr
  printf "difference: %.2f points (goal: within 1)\n", mr - pr
  exit (mt > 0 && pt > 0 && mr - pr <= 1) ? 0 : 1
}' && dropped_ok=1 || dropped_ok=0
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ $((read_windows * 10)) -ge $((all_windows * 9)) ] && [ "$all_windows" -gt 0 ] &&
  [ "$names_buyer" = 1 ] && [ "$dropped_ok" = 1 ]; then
  echo "passed"
else
  echo "failed"
  exit 1
fi

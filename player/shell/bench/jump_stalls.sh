#!/usr/bin/env bash
# Plays each media file of a folder in the real clipview window, protected, presses 5 and then 9
# on each, and counts the jumps after which the picture stands for more than 2 s in the 8 s that
# follow the key (or until a second before the end), or never changes. Prints one line per jump and the figures at the end.
#   jump_stalls.sh <clipview> <seal_clip> <folder> [rounds]
# An empty or missing folder is first filled with one file of each kind other tools write (see
# make_files; needs ffmpeg with libx264 and libmp3lame, yamdi, and gst-launch-1.0 with x264enc
# and voaacenc); seven files and two keys make 14 jumps a round, so 4 rounds give 56.
# Needs xvfb-run, xdotool and ImageMagick; runs on a private virtual display. Files without a
# picture (sound only) are counted by the position the page stores instead: a jump stands when
# the position has not passed its target by 2 s within 8 s.
set -euo pipefail

if [ -z "${CLIP_BENCH_INNER:-}" ]; then
  export CLIP_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

# Seconds of each file made: long enough that key 9 (90 %) leaves the full 8 s to watch.
made_seconds=90

# make_files FOLDER: the file kinds whose jumps have stood: GStreamer's FLV of H.264 with B-frames
# and AAC; sound-only MP3 FLV indexed by yamdi; H.264 with MP3 in FLV; ffmpeg's plain FLV; MP4 with
# its movie box first, last, and with a variable frame rate.
make_files() {
  local out=$1 s=$made_seconds
  mkdir -p "$out"
  local video=(-f lavfi -i "testsrc2=size=320x240:rate=25:duration=$s")
  local sound=(-f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$s")
  local x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -b:v 400k)
  ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
  gst-launch-1.0 -q videotestsrc num-buffers=$((s * 25)) pattern=smpte horizontal-speed=4 ! \
    video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! \
    x264enc bframes=2 key-int-max=50 bitrate=400 speed-preset=ultrafast ! \
    video/x-h264,profile=main ! h264parse ! queue ! mux. \
    audiotestsrc num-buffers=$((s * 44100 / 1024 + 1)) ! audio/x-raw,rate=44100,channels=1 ! \
    voaacenc ! aacparse ! queue ! mux. \
    flvmux name=mux streamable=false ! filesink location="$out/gst-h264-aac.flv"
  ff "${sound[@]}" -c:a libmp3lame -b:a 64k -f flv "$work/mp3.flv"
  yamdi -i "$work/mp3.flv" -o "$out/mp3-only.flv"
  ff "${video[@]}" "${sound[@]}" "${x264[@]}" -c:a libmp3lame -b:a 64k -f flv "$out/h264-mp3.flv"
  ff "${video[@]}" "${sound[@]}" "${x264[@]}" -c:a aac -b:a 64k -f flv "$out/plain.flv"
  ff "${video[@]}" "${sound[@]}" "${x264[@]}" -c:a aac -b:a 64k -movflags +faststart \
    "$out/faststart.mp4"
  ff "${video[@]}" "${sound[@]}" "${x264[@]}" -c:a aac -b:a 64k "$out/moov-last.mp4"
  # Six frames of every ten kept at their own times: frame durations of 40 and 200 ms.
  ff "${video[@]}" "${sound[@]}" -vf "select='lt(mod(n\,10)\,6)'" -fps_mode vfr "${x264[@]}" \
    -c:a aac -b:a 64k "$out/vfr.mp4"
}

clipview=$(realpath "$1")
seal=$(realpath "$2")
folder=$3
rounds=${4:-1}
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
export XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state
mkdir -p "$HOME" "$work/media"
if [ -z "$(ls -A "$folder" 2>/dev/null)" ]; then
  echo "making the files in $folder"
  make_files "$folder"
fi
store=$XDG_STATE_HOME/clipview/resume
title="KovanFLV视频加密系统--播放器演示"

now_ms() { date +%s%3N; }
window_of() { xwininfo -root -tree | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }'; }
# Where the page last reported the file being played: the store lists each file's position,
# then the file.
stored_position() {
  awk -v f="$protected" '/^[0-9a-f]+ [0-9.]+$/ { p = $2 } /^file / && index($0, f) { print p }' \
    "$store" 2>/dev/null
}
# wait_for SECONDS COMMAND...: polls the command every 100 ms; false when the time ran out.
wait_for() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
has_main() { [ -n "$(window_of "$title")" ]; }
position_past() { awk -v p="$(stored_position)" -v min="$1" 'BEGIN { exit !(p != "" && p + 0 >= min) }'; }
# Past the position given and other than `before`: the store keeps the position of an earlier
# round, which a playback that reports nothing leaves standing.
position_moved_past() {
  [ "$(stored_position)" != "$before" ] && position_past "$1"
}
# Seconds of the media at `path`, from ffprobe.
duration_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

jumps=0
stood=0
for round in $(seq "$rounds"); do
  for file in "$folder"/*; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    seconds=$(duration_of "$file" 2>/dev/null || true)
    [ -n "$seconds" ] || { echo "$name: not media, skipped"; continue; }
    has_picture=$(ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 "$file" | head -n 1)
    protected=$work/media/$name.frmv
    [ -f "$protected" ] || "$seal" "$file" "$protected"
    (cd "$work" && exec "$clipview" "$protected") >/dev/null 2>&1 &
    pid=$!
    wait_for 30 has_main || { echo "$name: no window"; continue; }
    main=$(window_of "$title")
    read -r mx my mw mh < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $NF }
      /Absolute upper-left Y/ { y = $NF } /^ *Width/ { w = $NF } /^ *Height/ { h = $NF }
      END { print x, y, w, h }')
    view="$((mw))x$((mh - 30))+$mx+$((my + 30))"
    wait_for 30 position_past 0.5 || echo "$name: no playback reported"
    for key in 5 9; do
      target=$(awk -v d="$seconds" -v k="$key" 'BEGIN { print d * k / 10 }')
      # Watched for 8 s, or until a second before the end, where the picture stands anyway.
      window_ms=$(awk -v d="$seconds" -v t="$target" 'BEGIN { w = (d - t - 1) * 1000; print int(w < 8000 ? w : 8000) }')
      before=$(stored_position)
      xdotool type "$key"
      pressed=$(now_ms)
      if [ -n "$has_picture" ]; then
        # The longest time the picture stood still after it first changed, in 8 s.
        import -window root -crop "$view" "$work/prev.png"
        changed=0 still_since=0 longest=0
        while [ $(($(now_ms) - pressed)) -lt "$window_ms" ]; do
          sleep 0.25
          import -window root -crop "$view" "$work/now.png"
          if [ "$(compare -metric AE "$work/prev.png" "$work/now.png" null: 2>&1 || true)" != "0" ]; then
            [ "$changed" = 1 ] || changed=1
            still_since=$(now_ms)
            mv "$work/now.png" "$work/prev.png"
          elif [ "$changed" = 1 ] && [ $(($(now_ms) - still_since)) -gt "$longest" ]; then
            longest=$(($(now_ms) - still_since))
          fi
        done
        if [ "$changed" = 0 ] || [ "$longest" -gt 2000 ]; then verdict=stood; else verdict=played; fi
        echo "$name key $key: $verdict (picture still for at most $longest ms after the jump)"
      else
        target_past=$(awk -v t="$target" 'BEGIN { print t + 2 }')
        if wait_for 8 position_moved_past "$target_past"; then verdict=played; else verdict=stood; fi
        echo "$name key $key: $verdict (position $(stored_position) s, target $target s)"
      fi
      jumps=$((jumps + 1))
      [ "$verdict" = played ] || stood=$((stood + 1))
    done
    xdotool key Escape
    if ! wait_for 20 eval '! kill -0 "$pid" 2>/dev/null'; then
      echo "$name: Escape did not close the window"
      kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    pid=""
  done
done
echo "jumps: $jumps, stood more than 2 s: $stood"

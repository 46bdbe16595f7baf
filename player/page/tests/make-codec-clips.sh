#!/usr/bin/env bash
# Makes the clips that other tools write in ways the engine's players treat differently:
#   gst-bframes.flv  6 s, H.264 with B-frames and AAC from GStreamer's FLV muxer, whose first
#                    frames share one decode time (the muxer clamps the encoder's negative ones)
#   high10.mp4       6 s, 10-bit H.264 (High 10 profile) and AAC, moov atom first
#   hevc.mp4         4 s, HEVC (hvc1) and AAC, moov atom first
# The clips are committed; run this only to remake them (needs gst-launch-1.0 with x264enc,
# flvmux and avenc_aac, and ffmpeg with libx264 and libx265).
# Usage: make-codec-clips.sh [output-dir]   (default: the clips folder beside this script)
set -euo pipefail

out=${1:-"$(cd "$(dirname "$0")" && pwd)/clips"}
mkdir -p "$out"

# The bars move sideways, so a picture that plays differs from one that stands still.
gst-launch-1.0 -q \
  videotestsrc num-buffers=150 pattern=smpte horizontal-speed=4 \
    ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
    ! x264enc bframes=2 key-int-max=25 bitrate=150 speed-preset=veryfast \
    ! video/x-h264,profile=main ! h264parse ! queue ! mux. \
  audiotestsrc num-buffers=259 freq=440 ! audio/x-raw,rate=44100,channels=1 \
    ! avenc_aac bitrate=32000 ! aacparse ! queue ! mux. \
  flvmux name=mux streamable=false ! filesink location="$out/gst-bframes.flv"

pattern() { # duration video-codec-args... -- output
  local seconds=$1
  shift
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=320x240:rate=25:duration=${seconds}" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=${seconds}" \
    "$@"
}
pattern 6 -c:v libx264 -preset veryfast -profile:v high10 -pix_fmt yuv420p10le -b:v 120k -g 50 \
  -c:a aac -b:a 32k -ac 1 -shortest -movflags +faststart "$out/high10.mp4"
pattern 4 -c:v libx265 -preset veryfast -pix_fmt yuv420p -b:v 120k -tag:v hvc1 \
  -x265-params log-level=error -c:a aac -b:a 32k -ac 1 -shortest -movflags +faststart \
  "$out/hevc.mp4"

ls -l "$out/gst-bframes.flv" "$out/high10.mp4" "$out/hevc.mp4"

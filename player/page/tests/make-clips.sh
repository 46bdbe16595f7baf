#!/usr/bin/env bash
# Makes the small clips the page tests play: ffmpeg's test pattern with a 440 Hz tone, H.264/AAC.
#   pattern.flv  10 s, a keyframe every second, metadata with the keyframe index (yamdi) for seeking
#   pattern-unindexed.flv  the same FLV as ffmpeg writes it, without a keyframe index
#   pattern.mp4   4 s, moov atom first so playback starts before the whole file is read
#   lesson.mp4   20 s, moov atom first, light: several sealed chunks, for a damage part-way
#   long.flv     45 s, a keyframe every 2 s, light: for start points and resuming
#   flash.flv    12 s, Flash-era codecs (Sorenson H.263 video, MP3 audio) that Media Source cannot take
# The clips are committed; run this only to remake them (needs ffmpeg with libx264, and yamdi).
# Usage: make-clips.sh [output-dir]   (default: the clips folder beside this script)
set -euo pipefail

out=${1:-"$(cd "$(dirname "$0")" && pwd)/clips"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The pattern alone compresses to almost nothing; light noise keeps the encoder at its bit rate, so
# the FLV (about 1 MB) takes long enough to stream that a seek to its middle has to go over the
# network and a stream cut lands mid-stream, which are the paths the tests exercise.
encode() { # duration video-bitrate output [extra ffmpeg args...]
  local seconds=$1 rate=$2 target=$3
  shift 3
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=320x240:rate=25:duration=${seconds},noise=alls=8:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=${seconds}" \
    -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p \
    -b:v "$rate" -minrate "$rate" -maxrate "$rate" -bufsize "$rate" \
    -g 25 -keyint_min 25 -sc_threshold 0 \
    -c:a aac -b:a 64k -ac 2 -shortest "$@" "$target"
}

encode 10 720k "$work/pattern.flv" -f flv
yamdi -i "$work/pattern.flv" -o "$out/pattern.flv"
cp "$work/pattern.flv" "$out/pattern-unindexed.flv"

encode 4 300k "$out/pattern.mp4" -movflags +faststart
encode 20 120k "$out/lesson.mp4" -movflags +faststart

ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=320x240:rate=25:duration=45" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=45" \
  -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p \
  -b:v 60k -maxrate 60k -bufsize 120k -g 50 -keyint_min 50 -sc_threshold 0 \
  -c:a aac -b:a 32k -ac 1 -shortest -f flv "$work/long.flv"
yamdi -i "$work/long.flv" -o "$out/long.flv"

ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=320x240:rate=25:duration=12" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12" \
  -c:v flv1 -q:v 10 -g 25 -c:a libmp3lame -b:a 32k -ar 22050 -shortest -f flv "$work/flash.flv"
yamdi -i "$work/flash.flv" -o "$out/flash.flv"

ls -l "$out"

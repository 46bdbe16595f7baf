#!/usr/bin/env bash
# Keyframe index figures in one run: the tag scan of a 1 GB FLV from a warm cache, and seeks in
# Chromium in an FLV without its own keyframe index against an indexed copy of the same media.
# The 1 GB FLV is a short clip looped with ffmpeg's stream copy, made in a scratch folder under /tmp
# (about 4 GB with the indexed and protected copies; kept between runs with KEEP=1).
# Usage, from the repository root after a release build:
#   player/page/bench/flv_index_bench.sh build/release [runs]
set -euo pipefail

build=${1:?usage: flv_index_bench.sh <build-dir> [runs]}
runs=${2:-5}
build=$(cd "$build" && pwd)
work=${FLV_INDEX_BENCH_DIR:-/tmp/flv-index-bench}
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

big=$work/looped.flv
indexed=$work/looped-indexed.flv
if [ ! -s "$big" ]; then
  # 720p with light noise at 3 Mbit/s and a keyframe every 2 s: 10 s are about 4 MB, so 256
  # loops make about 1 GB (43 minutes of media).
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=10,noise=alls=6:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 3M -maxrate 3M -bufsize 3M -g 50 \
    -c:a aac -b:a 96k -f flv "$work/clip.flv"
  ffmpeg -hide_banner -loglevel error -y -stream_loop 255 -i "$work/clip.flv" -c copy -f flv "$big"
  yamdi -i "$big" -o "$indexed"
fi
ls -l "$big" "$indexed"

cliptool=$build/tools/cliptool
cat "$big" > /dev/null  # warm the cache
echo "== tag scan (cliptool info), warm cache"
for _ in 1 2 3; do
  start=$(date +%s.%N)
  keyframes=$("$cliptool" info --json "$big" | sed -n 's/.*"keyframes": \([0-9]*\).*/\1/p')
  end=$(date +%s.%N)
  bytes=$(stat -c %s "$big")
  awk -v s="$start" -v e="$end" -v b="$bytes" -v k="$keyframes" \
    'BEGIN { printf "%d keyframes in %.3f s (%.3f s per GB)\n", k, e - s, (e - s) / (b / 1e9) }'
done

echo "== seeks in Chromium"
CLIP_PAGE_SERVER=$build/player/http/page_test_server \
CLIP_DOC_ROOT=$build/player/shell \
CLIP_SEAL=$build/encrypter/seal_clip \
  node player/page/bench/keyframe_index_seek.mjs "$big" "$indexed" "$runs"

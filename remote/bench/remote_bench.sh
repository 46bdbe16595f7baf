#!/bin/bash
# remote_bench.sh CLIPTOOL [CLIP_FOLDER]: sealed clips of a known media rate (a 3 Mbit/s 720p and a
# 20 Mbit/s 1080p FLV of 30 s, made with ffmpeg and kept in CLIP_FOLDER when one is given), each
# sealed three ways (version 1, with a password, for licensed playback), read by `cliptool cat`
# from the local disk and from nginx on 127.0.0.1, in one run:
#   start   the time to the first video keyframe's bytes (the FLV head up to the end of that tag),
#           and the bytes nginx sent for it (its access log's $body_bytes_sent, summed)
#   seek    the same length read from 90 % of the media, time and bytes
#   rate    the whole media read through, in MB/s and as a multiple of the clip's media rate
# Start and seek are the median of CLIP_BENCH_RUNS (default 3) runs; each is a new process, so a
# password's key derivation and a licence's check count in both, local and remote alike.
# Remote rows: plain loopback; CLIP_BENCH_RTT_MS (default 50) of round trip added; and that round
# trip on a link of CLIP_BENCH_MBIT (default 40) Mbit/s. The delay and the rate come from
# delay_proxy.py beside this script, a TCP proxy of our own: `tc qdisc ... netem` needs a kernel
# with that queueing discipline (many have none) and a network namespace, the proxy neither.
# The goals each remote row is held to, and named under "missed" when it is not: the start and the
# seek each fetch at most 2 MiB ("start-bytes", "seek-bytes"); each takes at most 1.5 times the
# local file's time plus one round trip ("start-time", "seek-time"); on the limited link the
# whole media arrives at least twice as fast as it plays ("rate"). Prints figures; asserts nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cliptool=$(realpath "$1")
clips=${2:-}
runs=${CLIP_BENCH_RUNS:-3}
rtt_ms=${CLIP_BENCH_RTT_MS:-50}
link_mbit=${CLIP_BENCH_MBIT:-40}
seconds=30
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for program in "$nginx" ffmpeg ffprobe python3; do
  command -v "$program" >/dev/null || { echo "$program is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
nginx_pid="" proxy_pids=()
cleanup() {
  local child
  for child in $nginx_pid "${proxy_pids[@]}"; do kill "$child" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
[ -n "$clips" ] || clips=$work/clips
mkdir -p "$clips" "$work/plain" "$work/www" "$work/logs" "$work/temp"

# The clips, as the page's stream-rate benchmark makes them: noise keeps the encoder at its rate.
for clip in "3 1280x720" "20 1920x1080"; do
  read -r mbit size <<<"$clip"
  flv=$clips/clip$mbit.flv
  [ -s "$flv" ] || nice -n 10 ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=30:duration=$seconds,noise=alls=24:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" -c:v libx264 \
    -preset ultrafast -pix_fmt yuv420p -b:v "${mbit}M" -maxrate "${mbit}M" -bufsize "$((mbit * 2))M" \
    -g 60 -keyint_min 60 -sc_threshold 0 -c:a aac -b:a 128k -shortest -f flv "$flv"
  cp "$flv" "$work/plain/"
done

# Sealed three ways; the licensed kind with this run's own keyring, machine and licence.
export XDG_DATA_HOME=$work/data CLIP_MACHINE_ID=$work/machine-id
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$CLIP_MACHINE_ID"
printf 'bench password\n' >"$work/pw"
"$cliptool" seal --out "$work/www/v1" "$work/plain"/*.flv >/dev/null
"$cliptool" seal --password --password-file "$work/pw" --out "$work/www/v2" "$work/plain"/*.flv >/dev/null
"$cliptool" seller init --password-file "$work/pw" >/dev/null
"$cliptool" seal --course 基准课 --password-file "$work/pw" --out "$work/www/licensed" \
  "$work/plain"/*.flv >/dev/null
"$cliptool" license issue --course 基准课 --to "$("$cliptool" machine-code | head -n 1)" \
  --label bench --password-file "$work/pw" -o "$work/bench.license" >/dev/null
chmod -R a+rX "$work"
declare -A kind_options=([v1]="" [v2]="--password-file $work/pw" [licensed]="--license $work/bench.license")

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  log_format bytes '\$status \$body_bytes_sent';
  access_log $work/logs/access.log bytes;
  client_body_temp_path $work/temp; proxy_temp_path $work/temp; fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp; scgi_temp_path $work/temp;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>"$work/logs/start.log" &
nginx_pid=$!
# proxy ONE_WAY_MS [MBIT]: starts a delaying proxy to nginx and leaves its port in proxy_port.
proxy() {
  proxy_port=$(free_port)
  python3 "$here/delay_proxy.py" "$proxy_port" "$port" "$@" >"$work/proxy.$proxy_port" &
  proxy_pids+=($!)
}
proxy "$((rtt_ms / 2))"
delayed_port=$proxy_port
proxy "$((rtt_ms / 2))" "$link_mbit"
limited_port=$proxy_port
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && [ -s "$work/proxy.$delayed_port" ] &&
    [ -s "$work/proxy.$limited_port" ] && break
  sleep 0.1
done

now_ns() { date +%s%N; }
# Requests and bytes nginx has logged, once its log stands still (a request's line is written
# when it ends, which for the last one of a closed connection may come a moment later).
logged() {
  local before="" after
  for _ in $(seq 1 30); do
    after=$(awk '{ n++; s += $2 } END { print n + 0, s + 0 }' "$work/logs/access.log")
    [ "$after" = "$before" ] && break
    before=$after
    sleep 0.1
  done
  echo "$after"
}
# measure SOURCE OPTIONS [cat options...]: the median time in ms of the runs of one read, and
# the requests and bytes the first of them fetched; "failed" when a read failed.
measure() {
  local source=$1 options=$2 times=() t0 requests bytes
  shift 2
  : >"$work/logs/access.log"
  for run in $(seq 1 "$runs"); do
    t0=$(now_ns)
    # shellcheck disable=SC2086
    if ! "$cliptool" cat $options "$@" "$source" >/dev/null 2>"$work/cat.err"; then
      echo "failed - -"
      return
    fi
    times+=($((($(now_ns) - t0) / 1000000)))
    if [ "$run" = 1 ]; then read -r requests bytes < <(logged); fi
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p") $requests $bytes"
}

# The end of the first video keyframe's tag (an H.264 picture, not its decoder configuration):
# what a player needs before its first picture.
first_frame_end() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(16 << 20)
at = struct.unpack(">I", data[5:9])[0] + 4
while at + 11 <= len(data):
    kind, size = data[at] & 0x1F, int.from_bytes(data[at + 1:at + 4], "big")
    end = at + 11 + size + 4
    if (kind == 9 and size > 1 and data[at + 11] >> 4 == 1 and
            (data[at + 11] & 0x0F != 7 or data[at + 12] == 1)):
        print(end)
        sys.exit(0)
    at = end
sys.exit("no video keyframe in the first 16 MiB of " + sys.argv[1])
PY
}

echo "clips of $seconds s; remote: nginx on 127.0.0.1, then through a proxy adding a ${rtt_ms} ms" \
  "round trip, then that on a ${link_mbit} Mbit/s link; start and seek: median of $runs runs"
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-9s %-6s %-16s %9s %11s %9s %11s %8s %7s  %s\n' kind clip where "start ms" "start KiB" \
  "seek ms" "seek KiB" "MB/s" "x media" missed
declare -A local_start local_seek
for kind in v1 v2 licensed; do
  for mbit in 3 20; do
    name=clip$mbit.flv
    file=$work/www/$kind/$name.frmv
    size=$(stat -c %s "$work/plain/$name")
    media_rate=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/plain/$name" |
      awk -v n="$size" '{ print n / $1 }')
    first=$(first_frame_end "$work/plain/$name")
    seek=$((size * 9 / 10))
    for where in local loopback "+$rtt_ms ms" "+$rtt_ms ms $link_mbit Mbit"; do
      case "$where" in
        local) source=$file rtt=0 ;;
        loopback) source="http://127.0.0.1:$port/$kind/$name.frmv" rtt=0 ;;
        *Mbit) source="http://127.0.0.1:$limited_port/$kind/$name.frmv" rtt=$rtt_ms ;;
        *) source="http://127.0.0.1:$delayed_port/$kind/$name.frmv" rtt=$rtt_ms ;;
      esac
      read -r start_ms _ start_bytes < <(measure "$source" "${kind_options[$kind]}" --length "$first")
      read -r seek_ms _ seek_bytes < <(measure "$source" "${kind_options[$kind]}" --start "$seek" \
        --length "$first")
      read -r whole_ms _ _ < <(runs=1 measure "$source" "${kind_options[$kind]}")
      if [ "$start_ms" = failed ] || [ "$seek_ms" = failed ] || [ "$whole_ms" = failed ]; then
        printf '%-9s %-6s %-16s failed: %s\n' "$kind" "$mbit Mbit/s" "$where" "$(tail -n 1 "$work/cat.err")"
        continue
      fi
      key=$kind.$mbit
      if [ "$where" = local ]; then
        local_start[$key]=$start_ms local_seek[$key]=$seek_ms
      fi
      awk -v kind="$kind" -v clip="$mbit Mbit/s" -v where="$where" -v s="$start_ms" -v sb="$start_bytes" \
        -v k="$seek_ms" -v kb="$seek_bytes" -v w="$whole_ms" -v n="$size" -v media="$media_rate" \
        -v ls="${local_start[$key]}" -v lk="${local_seek[$key]}" -v rtt="$rtt" -v remote="$([ "$where" = local ] || echo 1)" \
        -v limited="$(case "$where" in *Mbit) echo 1 ;; esac)" 'BEGIN {
          rate = n / (w / 1000); missed = ""
          if (remote) {
            if (sb > 2 * 1048576) missed = missed " start-bytes"
            if (kb > 2 * 1048576) missed = missed " seek-bytes"
            if (s > 1.5 * ls + rtt) missed = missed " start-time"
            if (k > 1.5 * lk + rtt) missed = missed " seek-time"
            if (limited && rate < 2 * media) missed = missed " rate"
            if (missed == "") missed = " none"
          }
          printf "%-9s %-6s %-16s %9d %11s %9d %11s %8.1f %7.1f %s\n", kind, clip, where, s,
            remote ? sprintf("%.1f", sb / 1024) : "-", k, remote ? sprintf("%.1f", kb / 1024) : "-",
            rate / 1e6, rate / media, missed
        }'
    done
  done
done
echo "first keyframe ends at: clip3 $(first_frame_end "$work/plain/clip3.flv") B," \
  "clip20 $(first_frame_end "$work/plain/clip20.flv") B; media rates: $(for mbit in 3 20; do
    f=$work/plain/clip$mbit.flv
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" |
      awk -v n="$(stat -c %s "$f")" -v m="$mbit" '{ printf "clip%s %.2f Mbit/s  ", m, n * 8 / $1 / 1e6 }'
  done)"
# What the limited link allows at all: a clip faster than half of it cannot reach twice its rate.
awk -v m="$link_mbit" 'BEGIN { printf "the %s Mbit/s link carries at most %.1f MB/s\n", m, m / 8 }'
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"

#!/bin/bash
# remote_bench.sh CLIPTOOL [MEDIA_MIB]: a password-sealed file played from the local disk and from
# nginx on loopback, in one run: the start (the first 64 KiB of media), a seek to 90 %, the bytes
# fetched from the origin for each (from nginx's access log) and the rate the whole media is
# delivered at; then the same with 50 ms round trips and 40 Mbit/s (tc netem on the loopback of
# a network namespace of its own; needs root). Prints figures; asserts nothing.
set -eu
cliptool=$(realpath "$1")
mib=${2:-64}
nginx=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
namespace=clipbench$$
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  ip netns del "$namespace" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/logs" "$work/temp"
head -c $((mib << 20)) /dev/urandom >"$work/media.flv"
printf 'bench\n' >"$work/pw"
"$cliptool" seal --password-file "$work/pw" "$work/media.flv" >/dev/null
mv "$work/media.flv.frmv" "$work/www/"
chmod -R a+rX "$work"
size=$(stat -c %s "$work/media.flv")
seek=$((size * 9 / 10))
port=18900

cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  log_format bytes '\$body_bytes_sent';
  access_log $work/logs/access.log bytes;
  client_body_temp_path $work/temp; proxy_temp_path $work/temp; fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp; scgi_temp_path $work/temp;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF

now() { date +%s.%N; }
fetched() { awk '{s += $1} END {print s + 0}' "$work/logs/access.log"; }
# run WHERE SOURCE: prints start, seek, bytes fetched for each, and the delivered rate.
run() {
  local where=$1 source=$2 in=() t0 t1 t2 t3 b0 b1 b2
  [ "$where" = local ] || in=(ip netns exec "$namespace")
  : >"$work/logs/access.log"
  t0=$(now)
  "${in[@]}" "$cliptool" cat --password-file "$work/pw" --length 65536 "$source" >/dev/null
  t1=$(now); b0=$(fetched)
  "${in[@]}" "$cliptool" cat --password-file "$work/pw" --start "$seek" --length 65536 "$source" >/dev/null
  t2=$(now); b1=$(fetched)
  "${in[@]}" "$cliptool" cat --password-file "$work/pw" "$source" >/dev/null
  t3=$(now); b2=$(fetched)
  awk -v w="$where" -v s="$(echo "$t1 - $t0" | bc)" -v k="$(echo "$t2 - $t1" | bc)" \
      -v r="$(echo "$t3 - $t2" | bc)" -v b0="$b0" -v b1="$((b1 - b0))" -v n="$size" \
      'BEGIN {printf "%-22s start %6.3f s (%7.1f KiB)  seek 90%% %6.3f s (%7.1f KiB)  whole %5.1f MB/s\n",
              w, s, b0 / 1024, k, b1 / 1024, n / r / 1e6}'
}

ip netns add "$namespace"
ip netns exec "$namespace" ip link set lo up
ip netns exec "$namespace" "$nginx" -p "$work" -c "$work/nginx.conf"
for _ in $(seq 1 100); do
  ip netns exec "$namespace" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && break
  sleep 0.1
done
url="http://127.0.0.1:$port/media.flv.frmv"
echo "media: $mib MiB, password-sealed (each start and seek includes the password's key derivation)"
run local "$work/www/media.flv.frmv"
run "loopback" "$url"
# Each direction of the loopback waits 25 ms: a 50 ms round trip.
if ip netns exec "$namespace" tc qdisc add dev lo root netem delay 25ms rate 40mbit; then
  run "50 ms, 40 Mbit/s" "$url"
else
  echo "50 ms, 40 Mbit/s: skipped, this kernel has no netem queueing discipline"
fi

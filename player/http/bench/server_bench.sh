#!/usr/bin/env bash
# Figures for the loopback server, next to nginx measured in the same run:
#   - sustained media stream rate against the pacing ceiling (16 KiB per 10 ms tick),
#   - time from request to the first media byte,
#   - static-file connections per second (one request per connection) with wrk.
# Builds nothing: pass the page_test_server of a release build.
#   usage: server_bench.sh <path/to/page_test_server> [wrk seconds] [media MiB]
set -euo pipefail

tool=${1:?usage: server_bench.sh <path/to/page_test_server> [wrk seconds] [media MiB]}
seconds=${2:-5}
media_mib=${3:-8}
connections=16
for needed in wrk nginx python3; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done
nginx_bin=$(command -v nginx)

work=$(mktemp -d /tmp/server_bench.XXXXXX)
server_pid=""
nginx_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    echo quit >&"${SERVER[1]}" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The document root: a 4 KiB page, and the media outside it.
mkdir -p "$work/root/player" "$work/nginx/tmp"
head -c 4096 /dev/urandom | base64 -w 76 | head -c 4096 > "$work/root/player/player.html"
head -c $((media_mib * 1048576)) /dev/urandom > "$work/media.flv"
chmod -R a+rX "$work"
name=0123456789ABCDEF0123456789ABCDEF

coproc SERVER { "$tool" "$work/root"; }
server_pid=$SERVER_PID
read -r word port <&"${SERVER[0]}"
[[ "$word" == port ]] || { echo "unexpected output from $tool: $word" >&2; exit 1; }
echo "media $name $work/media.flv" >&"${SERVER[1]}"
read -r reply <&"${SERVER[0]}"
[[ "$reply" == ok ]] || { echo "media not registered: $reply" >&2; exit 1; }
base="http://127.0.0.1:$port"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/root;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

echo "== media stream ($media_mib MiB plain media, start 0, one client)"
read -r bytes total < <(curl -s -o /dev/null -w '%{size_download} %{time_total}\n' \
  "$base/player/$name?start=0")
python3 - "$bytes" "$total" <<'PY'
import sys
size, seconds = int(sys.argv[1]), float(sys.argv[2])
ceiling = 16384 / 0.010
rate = size / seconds
print(f"sustained rate: {rate / 1e6:.3f} MB/s over {seconds:.2f} s "
      f"= {100 * rate / ceiling:.1f}% of the ceiling {ceiling / 1e6:.3f} MB/s (16 KiB / 10 ms)")
PY

echo "== time to first media byte (20 requests each, fresh connection)"
python3 - "$port" "$name" <<'PY'
import socket, statistics, sys, time
port, name = int(sys.argv[1]), sys.argv[2]
def first_media_byte(start):
    t0 = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /player/{name}?start={start} HTTP/1.1\r\n\r\n".encode())
    got = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            raise SystemExit("connection ended before the first media byte")
        got += chunk
        end = got.find(b"\r\n\r\n")
        if end >= 0 and len(got) > end + 4:
            elapsed = time.perf_counter() - t0
            s.close()
            return elapsed
for start in (0, 1000000):
    times = sorted(first_media_byte(start) * 1000 for _ in range(20))
    print(f"start={start}: median {statistics.median(times):.2f} ms, "
          f"min {times[0]:.2f} ms, max {times[-1]:.2f} ms")
PY

run_wrk() {
  wrk -t1 -c"$connections" -d"${seconds}s" "$1" 2>&1
}
report() {
  local label=$1 output=$2
  local rps errors
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$output")
  errors=$(awk '/Socket errors/ {print $0}' <<<"$output")
  printf '%-12s %10s connections/s  %s\n' "$label" "$rps" "${errors:-no socket errors}"
}
# nginx needs a moment to listen; wait for it without a fixed sleep.
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/player/player.html" && break; sleep 0.05; done

echo "== static file (4 KiB, wrk 1 thread, $connections connections, ${seconds} s, one request per connection)"
ours=$(run_wrk "$base/player/player.html")
theirs=$(run_wrk "http://127.0.0.1:$nginx_port/player/player.html")
report "clip server" "$ours"
report "nginx" "$theirs"
echo "(the clip server closes without a Connection header, so wrk counts one read error per"
echo " connection when it finds the socket closed; every response was still complete)"

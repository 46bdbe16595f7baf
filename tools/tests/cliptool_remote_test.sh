#!/bin/bash
# cliptool_remote_test.sh CLIPTOOL: cat and info of sealed files served by nginx on 127.0.0.1,
# over HTTPS with a self-signed certificate this test makes and trusts, and over plain HTTP, and
# by an S3-compatible object store (s3rver from the project's npm packages). Both run as
# instances of the test's own (config, data, logs and pid in a temporary folder).
set -u
cliptool=$1
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "nginx is not installed (scripts/deps.sh installs it)"; exit 1; }

work=$(mktemp -d)
nginx_pid=""
s3_pid=""
s3rver=$(dirname "$0")/../../node_modules/.bin/s3rver
[ -x "$s3rver" ] || { echo "s3rver is not installed (npm ci installs it)"; exit 1; }
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  [ -n "$s3_pid" ] && kill "$s3_pid" 2>/dev/null && wait "$s3_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...: counts a failure when the command fails
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Media of a few hundred KiB, so that reads cross many 64 KiB chunks, sealed both ways.
mkdir -p "$work/www/course" "$work/local"
head -c 700000 /dev/urandom >"$work/noise"
cp "$(dirname "$0")/../../mediaformat/tests/fixtures/keyframes.flv" "$work/local/a.flv"
cat "$work/noise" >>"$work/local/a.flv"
cp "$work/local/a.flv" "$work/local/b.flv"
printf 'remote test password\n' >"$work/pw"
"$cliptool" seal "$work/local/a.flv" >/dev/null || exit 1
"$cliptool" seal --password-file "$work/pw" "$work/local/b.flv" >/dev/null || exit 1
cp "$work/local/a.flv.frmv" "$work/local/b.flv.frmv" "$work/www/course/"
# A course folder sealed into the served folder: its course file is the course's one address.
mkdir -p "$work/lessons"
cp "$work/local/a.flv" "$work/lessons/第2课 开始.flv"
cp "$work/local/a.flv" "$work/lessons/第10课.flv"
printf '1\n00:00:01,000 --> 00:00:02,000\nhi\n' >"$work/lessons/第2课 开始.srt"
"$cliptool" seal "$work/lessons" --out "$work/www/sealed" >/dev/null 2>&1 || exit 1
mkdir -p "$work/www/hostile"
printf 'clip-course 1\nlesson ../course/a.flv.frmv\n' >"$work/www/hostile/course.txt"
chmod -R a+rX "$work"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" \
  2>/dev/null || exit 1

tls_port=$(free_port)
plain_port=$(free_port)
mkdir -p "$work/logs" "$work/temp"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  log_format ranges '\$request_uri \$status "\$http_range" "\$http_if_range"';
  access_log $work/logs/access.log ranges;
  client_body_temp_path $work/temp;
  proxy_temp_path $work/temp;
  fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp;
  scgi_temp_path $work/temp;
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    root $work/www;
    location /private/ { return 403; }
  }
  server {
    listen 127.0.0.1:$plain_port;
    root $work/www;
    location = /moved.frmv { return 302 /course/a.flv.frmv; }
    location = /to-tls.frmv { return 302 https://127.0.0.1:$tls_port/course/a.flv.frmv; }
  }
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>"$work/logs/start.log" &
nginx_pid=$!
for _ in $(seq 1 200); do
  curl -s -o /dev/null --cacert "$work/cert.pem" "https://127.0.0.1:$tls_port/" && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/logs/start.log"; exit 1; }
  sleep 0.1
done

tls="https://127.0.0.1:$tls_port"
plain="http://127.0.0.1:$plain_port"
export SSL_CERT_FILE=$work/cert.pem
pw=(--password-file "$work/pw")

same_as_local() {  # same_as_local NAME URL [cat options...]
  local name=$1 url=$2
  shift 2
  cmp -s <("$cliptool" cat "${pw[@]}" "$@" "$url") <("$cliptool" cat "${pw[@]}" "$@" "$work/local/$name")
}
for name in a.flv.frmv b.flv.frmv; do
  size=$(stat -c %s "$work/local/${name%.frmv}")
  check "$name whole over HTTPS" same_as_local "$name" "$tls/course/$name"
  for start in 0 1 65535 65536 200000 $((size * 9 / 10)) $((size - 10)); do
    check "$name from $start" same_as_local "$name" "$tls/course/$name" --start "$start" --length 150000
  done
  check "$name info" bash -c "'$cliptool' info '$tls/course/$name' | grep -q -i flv"
done
check "a redirect within the scheme is followed" same_as_local a.flv.frmv "$plain/moved.frmv"
check "a pre-signed query string is kept" \
  same_as_local a.flv.frmv "$tls/course/a.flv.frmv?X-Amz-Signature=ab%2Bc&X-Amz-Expires=60"
check "the query string reached the server as given" \
  grep -q 'a.flv.frmv?X-Amz-Signature=ab%2Bc&X-Amz-Expires=60 206' "$work/logs/access.log"

course_lists() {  # course_lists URL: info lists the sealed course's lessons in order, with subtitles
  local listed
  listed=$("$cliptool" info "$1") || return 1
  grep -q 'a course of 2 lessons' <<<"$listed" &&
    grep -A1 '^  1\. 第2课 开始.flv.frmv$' <<<"$listed" |
    grep -q "^     ${1%course.txt}%E7%AC%AC2%E8%AF%BE%20%E5%BC%80%E5%A7%8B.flv.frmv$" &&
    grep -q '^     subtitle 第2课 开始.srt.frmv$' <<<"$listed" &&
    grep -q '^  2\. 第10课.flv.frmv$' <<<"$listed" || { echo "  listed: $listed"; return 1; }
}
check "a course address lists its lessons" course_lists "$tls/sealed/course.txt"
check "a course's lesson plays from the address its course file gives" \
  same_as_local a.flv.frmv "$tls/sealed/%E7%AC%AC10%E8%AF%BE.flv.frmv"
check "a course file naming a file outside its folder is refused" \
  bash -c "'$cliptool' info '$tls/hostile/course.txt' 2>&1 >/dev/null | grep -q 'outside the course'"
check "a missing course file is named" \
  bash -c "'$cliptool' info '$tls/nowhere/course.txt' 2>&1 >/dev/null | grep -q 404"

# A lesson sealed for licensed playback, at an address: the licence on this machine opens it,
# read from the header the server sends; cat, info and serve each, and none without the licence.
printf '0123456789abcdef0123456789abcdef\n' >"$work/machine-id"
licensed_tool() { XDG_DATA_HOME="$work/data" CLIP_MACHINE_ID="$work/machine-id" "$cliptool" "$@"; }
mkdir -p "$work/licensed" "$work/www/licensed"
cp "$work/local/a.flv" "$work/licensed/c.flv"
licensed_tool seller init --password-file "$work/pw" >/dev/null || exit 1
machine_code=$(licensed_tool machine-code | head -n 1)
licensed_tool seal --course "远程课" --password-file "$work/pw" "$work/licensed/c.flv" >/dev/null ||
  exit 1
licensed_tool license issue --course "远程课" --to "$machine_code" --label "张三" \
  --password-file "$work/pw" -o "$work/zhang.license" >/dev/null || exit 1
licensed_tool license issue --course "另一课" --to "$machine_code" --label "张三" \
  --password-file "$work/pw" -o "$work/other.license" >/dev/null || exit 1
cp "$work/licensed/c.flv.frmv" "$work/www/licensed/"
chmod -R a+rX "$work/www"
licensed="$tls/licensed/c.flv.frmv"
licensed_plays() {  # licensed_plays [cat options...]: the licensed lesson as the media it seals
  cmp -s <(licensed_tool cat --license "$work/zhang.license" "$@" "$licensed") \
    <("$cliptool" cat "$@" "$work/local/a.flv")
}
licensed_size=$(stat -c %s "$work/local/a.flv")
check "a licensed lesson plays from its address" licensed_plays
check "a licensed lesson plays from 90 %" \
  licensed_plays --start $((licensed_size * 9 / 10)) --length 150000
check "info of a licensed lesson at an address tells its licence's rights" \
  bash -c "XDG_DATA_HOME='$work/data' CLIP_MACHINE_ID='$work/machine-id' '$cliptool' info \
    --license '$work/zhang.license' '$licensed' | grep -q 'no end, no count'"
licensed_refused() {  # licensed_refused TEXT [cat options...]: cat fails and says TEXT
  local text=$1 out
  shift
  out=$(licensed_tool cat "$@" "$licensed" 2>&1 >/dev/null) && return 1
  grep -q -- "$text" <<<"$out" || { echo "  said: $out"; return 1; }
}
check "a licensed lesson at an address needs a licence" licensed_refused "a licence is needed"
check "a licence for another course does not open it" \
  licensed_refused "another course" --license "$work/other.license"
served_licensed() {  # serve plays the licensed lesson's media to a browser's request
  local out=$work/serve.out port_name status
  # Started as a plain command, not through licensed_tool, so that $! is cliptool itself: the
  # subshell a function would run in dies on TERM and leaves the server running.
  XDG_DATA_HOME="$work/data" CLIP_MACHINE_ID="$work/machine-id" "$cliptool" serve --port 0 \
    --root /nonexistent --license "$work/zhang.license" "$licensed" >"$out" 2>"$work/serve.err" &
  local serve_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$out" ] && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
  done
  port_name=$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/player/player\.html#\([0-9A-F]*\)$|\1/player/\2|p' "$out")
  cmp -s <(curl -s --max-time 60 "http://127.0.0.1:${port_name%%/*}/${port_name#*/}?start=0") \
    "$work/local/a.flv"
  status=$?
  # A job in the background of a script ignores Ctrl-C: it is ended by TERM.
  kill "$serve_pid" 2>/dev/null
  wait "$serve_pid" 2>/dev/null
  [ "$status" -eq 0 ] || { cat "$work/serve.err"; return 1; }
}
check "serve plays a licensed lesson at an address" served_licensed

refused() {  # refused URL TEXT...: cat fails and says each TEXT
  local url=$1 out
  shift
  out=$("$cliptool" cat "${pw[@]}" "$url" 2>&1 >/dev/null) && return 1
  for text in "$@"; do
    grep -q -- "$text" <<<"$out" || { echo "  said: $out"; return 1; }
  done
}
check "404 is named" refused "$tls/course/missing.frmv" "远程文件无法访问" 404
check "403 is named" refused "$tls/private/a.flv.frmv" "远程文件无法访问" 403
check "a redirect to another scheme is refused" refused "$plain/to-tls.frmv" "scheme"
check "an untrusted certificate is refused" \
  env -u SSL_CERT_FILE bash -c "! '$cliptool' cat '$tls/course/a.flv.frmv' >/dev/null 2>&1"

# The object store: the same files, put into a bucket, read back with a pre-signed-style query.
s3_port=$(free_port)
mkdir -p "$work/s3"
"$s3rver" --address 127.0.0.1 --port "$s3_port" --directory "$work/s3" --configure-bucket course \
  --silent >"$work/logs/s3.log" 2>&1 &
s3_pid=$!
s3="http://127.0.0.1:$s3_port/course"
for name in a.flv.frmv b.flv.frmv; do
  for _ in $(seq 1 200); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' -X PUT --data-binary "@$work/local/$name" \
      "$s3/$name")" = 200 ] && break
    kill -0 "$s3_pid" 2>/dev/null || { cat "$work/logs/s3.log"; exit 1; }
    sleep 0.1
  done
  size=$(stat -c %s "$work/local/${name%.frmv}")
  check "$name from the object store" same_as_local "$name" "$s3/$name?X-Amz-Expires=60"
  check "$name from the object store at 90 %" \
    same_as_local "$name" "$s3/$name" --start $((size * 9 / 10)) --length 150000
done
check "the object store's 404 is named" refused "$s3/missing.frmv" "远程文件无法访问" 404

check "no suffix range was asked for" bash -c "! grep -q '\"bytes=-' '$work/logs/access.log'"
check "every range after the first carries If-Range" \
  bash -c "grep '\"bytes=[1-9]' '$work/logs/access.log' | grep -v -q '\"\"$' "

echo "$failures failed"
[ "$failures" -eq 0 ]

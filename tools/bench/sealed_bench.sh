#!/usr/bin/env bash
# Sealing and reading with a password next to version 1, `cp` and age, on the same file in
# the same run, warm cache, best of several interleaved runs; then what one seek into a
# password-sealed file reads.
#
# age runs in its passphrase mode, as the password seal does, on a terminal of its own (it
# reads a passphrase from nowhere else): its scrypt costs 2^18 where ours costs 2^16. The
# same runs with an X25519 recipient show age's payload speed without any scrypt.
#
# usage: tools/bench/sealed_bench.sh [CLIPTOOL] [FOLDER]
#   CLIPTOOL  the program, from a release build (default: build/release/tools/cliptool)
#   FOLDER    where the scratch files go (default: ${TMPDIR:-/tmp}); they are removed at the end
# environment: CLIP_BENCH_MIB (default 512), CLIP_BENCH_RUNS (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build/release/tools/cliptool}
parent=${2:-${TMPDIR:-/tmp}}
mib=${CLIP_BENCH_MIB:-512}
runs=${CLIP_BENCH_RUNS:-3}

if [ ! -x "$tool" ]; then
  echo "no cliptool at $tool; build a release first (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi
for program in age age-keygen; do
  command -v "$program" > /dev/null || { echo "$program is missing (scripts/deps.sh installs age)" >&2; exit 1; }
done
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

need_kib=$(( mib * 1024 * 5 + 65536 ))
free_kib=$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "not enough room in $parent: $((need_kib / 1024)) MiB needed, $((free_kib / 1024)) MiB free" >&2
  exit 1
fi
dir=$(mktemp -d "$parent/sealed-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
cd "$dir"

# Runs a command and leaves its wall time in last_ns and its CPU time (user + system, its
# children included) in last_cpu_ms: on a busy machine the CPU time is the steadier figure.
run_timed() {
  local t0 TIMEFORMAT='%U %S'
  t0=$(date +%s%N)
  { time "$@" 2>&4; } 4>&2 2> cpu.time
  last_ns=$(( $(date +%s%N) - t0 ))
  last_cpu_ms=$(awk '{ printf "%d", ($1 + $2) * 1000 }' cpu.time)
}
# age -p / age -d with the passphrase typed on a pseudo-terminal whenever age asks for it.
age_with_passphrase() {
  python3 - "$@" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp("age", ["age"] + sys.argv[1:])
seen = b""
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    seen += data
    if b"passphrase" in seen.lower() and seen.rstrip().endswith(b":"):
        os.write(fd, b"bench password\n")
        seen = b""
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
PY
}
mib_per_s() { awk -v mib="$mib" -v ns="$1" 'BEGIN { printf "%.0f", mib * 1e9 / ns }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

echo "making $mib MiB of random bytes in $dir ($(df -PT . | awk 'NR == 2 { print $2 }'))"
head -c $(( mib * 1048576 )) /dev/urandom > src.flv
printf 'bench password\n' > password
age-keygen -o age.key 2> /dev/null
recipient=$(age-keygen -y age.key)
cat src.flv > /dev/null

names=(cp seal_v1 seal_v2 age_enc age_x25519_enc cat_v1 cat_v2 age_dec age_x25519_dec)
declare -A best cpu
for name in "${names[@]}"; do best[$name]=0; cpu[$name]=0; done
keep() {
  if [ "${best[$1]}" -eq 0 ] || [ "$last_ns" -lt "${best[$1]}" ]; then best[$1]=$last_ns; fi
  if [ "${cpu[$1]}" -eq 0 ] || [ "$last_cpu_ms" -lt "${cpu[$1]}" ]; then cpu[$1]=$last_cpu_ms; fi
}

for run in $(seq "$runs"); do
  rm -f copy.flv src.flv.frmv v1.frmv v2.frmv src.age src.x25519.age
  sync; run_timed cp src.flv copy.flv; keep cp
  sync; run_timed "$tool" seal src.flv > /dev/null; keep seal_v1; mv src.flv.frmv v1.frmv
  sync; run_timed "$tool" seal --password-file password src.flv > /dev/null; keep seal_v2
  mv src.flv.frmv v2.frmv
  sync; run_timed age_with_passphrase -p -o src.age src.flv; keep age_enc
  sync; run_timed age -r "$recipient" -o src.x25519.age src.flv; keep age_x25519_enc
  run_timed "$tool" cat v1.frmv > /dev/null; keep cat_v1
  run_timed "$tool" cat --password-file password v2.frmv > /dev/null; keep cat_v2
  run_timed age_with_passphrase -d -o /dev/null src.age; keep age_dec
  run_timed age -d -i age.key -o /dev/null src.x25519.age; keep age_x25519_dec
  echo "run $run of $runs done"
done
"$tool" cat --password-file password v2.frmv | cmp -s - src.flv || { echo "the password-sealed copy does not give the source back" >&2; exit 1; }

printf '\n%-34s %8s %10s %10s %8s\n' "$mib MiB, best of $runs" "MiB/s" "vs age" "vs v1" "CPU ms"
row() { printf '%-34s %8s %10s %10s %8s\n' "$1" "$(mib_per_s "${best[$2]}")" "$3" "$4" "${cpu[$2]}"; }
row "cp" cp "" ""
row "seal, version 1" seal_v1 "" ""
row "seal with a password" seal_v2 "$(ratio "${best[seal_v2]}" "${best[age_enc]}")x" "$(ratio "${best[seal_v2]}" "${best[seal_v1]}")x"
row "age -p (encrypt)" age_enc "" ""
row "age -r, no scrypt (encrypt)" age_x25519_enc "" ""
row "cat, version 1" cat_v1 "" ""
row "cat with a password" cat_v2 "$(ratio "${best[cat_v2]}" "${best[age_dec]}")x" "$(ratio "${best[cat_v2]}" "${best[cat_v1]}")x"
row "age -d, passphrase (decrypt)" age_dec "" ""
row "age -d, no scrypt (decrypt)" age_x25519_dec "" ""
echo "(goal: with a password, seal and cat each at least 1.0x age and 0.9x version 1)"

# One seek: the bytes read from the sealed file for one media byte in the middle, and its time.
if command -v strace > /dev/null; then
  middle=$(( mib * 1048576 / 2 + 12345 ))
  strace -f -qq -e trace=openat,read,close -e signal=none -o seek.trace \
    "$tool" cat --password-file password --start "$middle" --length 1 v2.frmv > /dev/null
  # Reads on descriptors while they stand for v2.frmv: the header once per opening, then chunks.
  read_bytes=$(awk '
    /openat\(.*"v2\.frmv"/ { fd[$NF] = 1 }
    / close\(/ { split($0, c, /[(,)]/); delete fd[c[2]] }
    / read\(/ { split($0, r, /[(,]/); if (r[2] in fd) { n += $NF; reads++ } }
    END { printf "%d bytes in %d reads", n, reads }' seek.trace)
  echo "one seek to media offset $middle read $read_bytes of the sealed file"
  echo "(a chunk is 65552 bytes with its tag; every opening of the file reads its 176-byte header)"
fi
run_timed "$tool" cat --password-file password --start $(( mib * 1048576 / 2 )) --length 1 v2.frmv > /dev/null
echo "one seek with cat, start to end of the process, scrypt included: $(( last_ns / 1000000 )) ms"

#!/usr/bin/env bash
# Issues 1,000 licences from one CSV file with `cliptool license issue --csv`, as a seller
# selling a course to a class would, and prints the time it took (the keyring's scrypt,
# paid once, included). Every buyer has a 机器码 of its own.
#
# usage: tools/bench/license_bench.sh [CLIPTOOL] [FOLDER]
#   CLIPTOOL  the program, from a release build (default: build/release/tools/cliptool)
#   FOLDER    where the scratch files go (default: ${TMPDIR:-/tmp}); they are removed at the end
# environment: CLIP_BENCH_LICENSES (default 1000)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build/release/tools/cliptool}
parent=${2:-${TMPDIR:-/tmp}}
count=${CLIP_BENCH_LICENSES:-1000}

if [ ! -x "$tool" ]; then
  echo "no cliptool at $tool; build a release first (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi
work=$(mktemp -d "$parent/license-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
printf 'bench password\n' > "$work/pw"
"$tool" seller init --password-file "$work/pw" > /dev/null 2>&1

# One 机器码 per buyer: each from a machine ID and a viewer key of its own.
codes=$work/codes
for i in $(seq 1 "$count"); do
  printf '%032x\n' "$i" > "$work/machine-id"
  XDG_DATA_HOME=$work/viewer/$i CLIP_MACHINE_ID=$work/machine-id "$tool" machine-code
done > "$codes"
{
  echo "机器码,label,until,days,plays"
  awk '{ printf "%s,学员 %d 138****%04d,2030-12-31,365,100\n", $1, NR, NR }' "$codes"
} > "$work/buyers.csv"
mkdir "$work/out"

start=$(date +%s.%N)
"$tool" license issue --course "bench course" --csv "$work/buyers.csv" -o "$work/out" \
  --password-file "$work/pw" > /dev/null
end=$(date +%s.%N)
issued=$(find "$work/out" -name '*.license' | wc -l)
awk -v s="$start" -v e="$end" -v n="$issued" \
  'BEGIN { printf "%d licences from a CSV in %.2f s (%.2f ms each)\n", n, e - s, (e - s) * 1000 / n }'

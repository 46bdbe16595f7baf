#!/usr/bin/env bash
# Throughput of `cliptool seal` and `cliptool cat` on a 1 GiB file, next to `cp` and `cat`
# of the same file, measured in the same run, interleaved, best of several runs.
#
# Warm cache: the file is read once before the runs and nothing is ever dropped from the
# caches. `sync` runs before each timed write (cp, seal) so that one run's dirty pages do
# not slow down the next; the writes themselves are timed as the commands return.
#
# usage: tools/bench/cliptool_bench.sh [CLIPTOOL] [FOLDER]
#   CLIPTOOL  the program, from a release build (default: build/release/tools/cliptool)
#   FOLDER    where the scratch files go (default: ${TMPDIR:-/tmp}); they are removed at the end
# environment: CLIP_BENCH_MIB (default 1024), CLIP_BENCH_RUNS (default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build/release/tools/cliptool}
parent=${2:-${TMPDIR:-/tmp}}
mib=${CLIP_BENCH_MIB:-1024}
runs=${CLIP_BENCH_RUNS:-5}

if [ ! -x "$tool" ]; then
  echo "no cliptool at $tool; build a release first (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

# Source, copy and protected copy side by side, with some room to spare.
need_kib=$(( mib * 1024 * 3 + 65536 ))
free_kib=$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "not enough room in $parent: $((need_kib / 1024)) MiB needed, $((free_kib / 1024)) MiB free" >&2
  exit 1
fi
dir=$(mktemp -d "$parent/cliptool-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
cd "$dir"

# Runs a command and leaves its wall time in nanoseconds in last_ns. The caller's
# redirections apply to the command; a failing command ends the benchmark.
run_timed() {
  local t0
  t0=$(date +%s%N)
  "$@"
  last_ns=$(( $(date +%s%N) - t0 ))
}

mib_per_s() { awk -v mib="$mib" -v ns="$1" 'BEGIN { printf "%.0f", mib * 1e9 / ns }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "making $mib MiB of random bytes in $dir ($(df -PT . | awk 'NR == 2 { print $2 }'))"
head -c $(( mib * 1048576 )) /dev/urandom > src.flv
cat src.flv > /dev/null  # warm cache
"$tool" seal src.flv > /dev/null
"$tool" cat src.flv.frmv | cmp -s - src.flv || { echo "cliptool cat does not give the source back" >&2; exit 1; }
cat src.flv.frmv > /dev/null

names=(cp cat_copy seal cat_src cat_frmv tool_cat pipe_cat tool_pipe)
declare -A best
for name in "${names[@]}"; do best[$name]=0; done
keep_best() { if [ "${best[$1]}" -eq 0 ] || [ "$2" -lt "${best[$1]}" ]; then best[$1]=$2; fi; }

printf '\nMiB/s per run (warm cache; %s MiB; %s runs)\n' "$mib" "$runs"
row() { printf '%-5s %8s %10s %8s %9s %9s %13s %10s %18s\n' "$@"; }
row run cp "cat >file" seal "cat src" "cat frmv" "cliptool cat" "cat|pipe" "cliptool cat|pipe"
for run in $(seq 1 "$runs"); do
  sync; rm -f copy.flv; sync
  run_timed cp src.flv copy.flv; keep_best cp "$last_ns"; t_cp=$last_ns
  sync; rm -f copy.flv; sync
  run_timed cat src.flv > copy.flv; keep_best cat_copy "$last_ns"; t_cc=$last_ns
  sync; rm -f src.flv.frmv; sync
  run_timed "$tool" seal src.flv > /dev/null; keep_best seal "$last_ns"; t_seal=$last_ns
  run_timed cat src.flv > /dev/null; keep_best cat_src "$last_ns"; t_cs=$last_ns
  run_timed cat src.flv.frmv > /dev/null; keep_best cat_frmv "$last_ns"; t_cf=$last_ns
  run_timed "$tool" cat src.flv.frmv > /dev/null; keep_best tool_cat "$last_ns"; t_tc=$last_ns
  run_timed sh -c 'cat "$0" | cat > /dev/null' src.flv.frmv; keep_best pipe_cat "$last_ns"; t_pc=$last_ns
  run_timed sh -c '"$0" cat "$1" | cat > /dev/null' "$tool" src.flv.frmv; keep_best tool_pipe "$last_ns"; t_tp=$last_ns
  row "$run" "$(mib_per_s $t_cp)" "$(mib_per_s $t_cc)" "$(mib_per_s $t_seal)" \
    "$(mib_per_s $t_cs)" "$(mib_per_s $t_cf)" "$(mib_per_s $t_tc)" "$(mib_per_s $t_pc)" "$(mib_per_s $t_tp)"
done
row best "$(mib_per_s ${best[cp]})" "$(mib_per_s ${best[cat_copy]})" "$(mib_per_s ${best[seal]})" \
  "$(mib_per_s ${best[cat_src]})" "$(mib_per_s ${best[cat_frmv]})" "$(mib_per_s ${best[tool_cat]})" \
  "$(mib_per_s ${best[pipe_cat]})" "$(mib_per_s ${best[tool_pipe]})"

echo
echo "ratios of the best runs (goal: >= 0.90)"
echo "  seal / cp of the source:                    $(ratio "${best[cp]}" "${best[seal]}")"
echo "  seal / cat of the source into a file:       $(ratio "${best[cat_copy]}" "${best[seal]}")"
echo "  cliptool cat / cat of the same .frmv file:  $(ratio "${best[cat_frmv]}" "${best[tool_cat]}")"
echo "  cliptool cat / cat of the source:           $(ratio "${best[cat_src]}" "${best[tool_cat]}")"
echo "  cliptool cat / cat, both into a pipe:       $(ratio "${best[pipe_cat]}" "${best[tool_pipe]}")"

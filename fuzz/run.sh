#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its committed corpus.
#   fuzz/run.sh [SECONDS] [TARGET...]    default: 5 seconds each, every target
# New inputs a run finds go to a scratch directory, never into the committed corpus. A crash,
# leak, time-out or broken rule leaves its input in build/fuzz/artifacts/ (fuzz_<target>-crash-*,
# -leak-*, -timeout-*, ...), never in the project root, and makes the script fail, naming the file.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cmdline part_file image_regions gbe_banks board_file engine_replies cvar_input hash_file fw_tables
  gigabit_nvm)

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build/fuzz -j "$(nproc)" >/dev/null

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d -t kiv-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Each target runs on a core of its own, as many at once as there are cores.
run_target() {
  local t=$1 status=0
  mkdir -p "$scratch/$t"
  touch "$scratch/$t.start"
  build/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/fuzz_$t-" \
    "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1 || status=$?
  echo "$status" >"$scratch/$t.status"
}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  run_target "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  if [ "$(cat "$scratch/$t.status")" != 0 ]; then
    tail -40 "$scratch/$t.log" >&2
    found=$(find "$artifacts" -maxdepth 1 -name "fuzz_$t-*" -newer "$scratch/$t.start" | sort)
    echo "fuzz_$t: failed; the input is kept in ${found:-$artifacts/ (none was written)}" >&2
    [ -z "$found" ] || echo "fuzz_$t: replay it with build/fuzz/fuzz_$t $(head -n 1 <<<"$found")" >&2
    failed=1
    continue
  fi
  echo "fuzz_$t: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$t.log" | grep -o '[0-9]*$') runs in ${seconds} s"
done
[ "$failed" = 0 ] || exit 1
echo "fuzz: inputs of a crash, leak or time-out would be kept in $artifacts/"

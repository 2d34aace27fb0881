#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its committed corpus.
#   fuzz/run.sh [SECONDS] [TARGET...]    default: 5 seconds each, every target
# New inputs a run finds go to a scratch directory, never into the committed corpus; a crash,
# leak or broken rule leaves its input in the current directory (crash-*, leak-*, ...) and makes
# the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cmdline part_file image_regions gbe_banks board_file engine_replies cvar_input hash_file fw_tables
  gigabit_nvm)

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build/fuzz -j "$(nproc)" >/dev/null

scratch=$(mktemp -d /tmp/kiv-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  if ! build/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 "$scratch/$t" "fuzz/corpus/$t" \
      >"$scratch/$t.log" 2>&1; then
    tail -40 "$scratch/$t.log" >&2
    echo "fuzz_$t: failed" >&2
    exit 1
  fi
  echo "fuzz_$t: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$t.log" | grep -o '[0-9]*$') runs in ${seconds} s"
done

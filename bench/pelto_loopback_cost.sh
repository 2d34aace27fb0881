#!/usr/bin/env bash
# Host instructions per frame of the fast-Ethernet module's loopback benchmark, counted by
# valgrind's callgrind (counts repeat exactly from run to run, unlike times on a shared machine).
# Prints, for each frame size alone, the instructions per frame of the frame loop (send with
# confirmation plus receive, with everything they call: the module, the library, the simulated
# firmware, machine and controller), and for the whole run at both sizes the instructions of the
# program from start to end (board and open included) over all its frames.
#
#   bench/pelto_loopback_cost.sh [path/to/bench_pelto_loopback]     (default: the optimised build's)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$(realpath "${1:-$root/build/dev/bench_pelto_loopback}")"
command -v valgrind >/dev/null || { echo "pelto_loopback_cost.sh: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=10000  # per frame size, as the benchmark sends them

# Instructions of the frame loop alone, per frame, for one frame size.
loop_per_frame() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" "$bench" "$1" >"$work/$1.txt" 2>"$work/$1.err" ||
    { cat "$work/$1.txt" "$work/$1.err" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.out" 2>/dev/null |
    awk -v frames="$frames" '/::SendAndReceive\(/ && !found { gsub(",", "", $1); print int($1 / frames); found = 1 }'
}

for bytes in 60 1514; do
  printf '%4d-byte frames, frame loop   %8d instructions per frame\n' "$bytes" "$(loop_per_frame "$bytes")"
done
valgrind --tool=callgrind --callgrind-out-file="$work/whole.out" "$bench" >"$work/whole.txt" 2>"$work/whole.err" ||
  { cat "$work/whole.txt" "$work/whole.err" >&2; exit 1; }
total=$(sed -n 's/^summary: //p' "$work/whole.out")
printf 'both sizes, whole run         %8d instructions per frame (%d over %d frames)\n' \
  $((total / (2 * frames))) "$total" $((2 * frames))

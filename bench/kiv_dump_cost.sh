#!/usr/bin/env bash
# Host instructions per SPI read cycle of a whole-flash dump: `kiv -D` over a 16 MiB flash on an
# otherwise default board, counted by valgrind's callgrind (counts repeat exactly from run to run,
# unlike times on a shared machine). Prints the cycles, the instructions of the whole run and of
# the cycle engine (the driver's cycle loop with everything it calls: register accesses, the
# simulated machine's dispatch, the controller and the chips), each per read cycle.
#
#   bench/kiv_dump_cost.sh [path/to/kiv]     (default: build/dev/kiv, the optimised build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kiv="$(realpath "${1:-$root/build/dev/kiv}")"
command -v valgrind >/dev/null || { echo "kiv_dump_cost.sh: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/chipdefs.txt" .
# The default board first, then its one chip swapped for a 16 MiB part and the image made anew.
KIV_BOARD="$work/board" "$kiv" -VER >/dev/null
sed -i 's/^component0 = .*/component0 = 0xEF4018, 16777216, 4096/' board/board.ini
rm -f board/flash.bin
KIV_BOARD="$work/board" "$kiv" -VER >/dev/null
KIV_BOARD="$work/board" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  "$kiv" -D dump.bin >/dev/null 2>"$work/valgrind.txt"
cycles=$(sed -n 's/^spi\.cycles\.read = //p' board/last-run.txt)
total=$(sed -n 's/^summary: //p' callgrind.out)
engine=$(callgrind_annotate --inclusive=yes --threshold=100 callgrind.out 2>/dev/null |
         awk '/:SpiRunCycle\(/ && !found { gsub(",", "", $1); print $1; found = 1 }')
printf 'read cycles                 %12d\n' "$cycles"
printf 'instructions, whole run     %12d  (%d per read cycle)\n' "$total" $((total / cycles))
printf 'instructions, cycle engine  %12d  (%d per read cycle)\n' "$engine" $((engine / cycles))

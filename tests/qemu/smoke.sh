#!/usr/bin/env bash
# Boots KIV.efi in QEMU (q35, OVMF, TCG, no network) from a FAT volume that also holds
# chipdefs.txt and a startup.nsh running two command lines, then checks the serial console and
# the files the runs left on the volume. Both runs end in the same error whether the chipset is
# refused or no PCI configuration read works, so a probe image built from the same system code
# (KIV-PROBE.efi, given third) runs last and must have read the LPC bridge's IDs through the
# configuration path the tool uses.
#
#   tests/qemu/smoke.sh path/to/KIV.efi [work-dir] [path/to/KIV-PROBE.efi]
#
# The work directory (a temporary one by default) keeps console.log and the volume for a look
# after a failure.
set -euo pipefail

image=$(realpath "${1:?usage: smoke.sh path/to/KIV.efi [work-dir] [path/to/KIV-PROBE.efi]}")
probe=${3:+$(realpath "$3")}
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/boot.sh"
work=${2:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f esp.img console.log vars.fd input.fifo error.log expected-endings.txt

# The two command lines the shell runs; the status line after each shows the image's exit status.
first="KIV.efi -DUMP"
second="KIV.efi -F image.bin -BIOS"
probe_line=${probe:+KIV-PROBE.efi}
printf '%s\r\n' "@echo -off" "fs0:" "$first" "echo KIVSTATUS %lasterror%" "$second" \
  "echo KIVSTATUS %lasterror%" $probe_line "reset -s" >startup.nsh

truncate -s 64M esp.img
mkfs.fat -F 16 -n KIV esp.img >/dev/null
mcopy -i esp.img "$image" ::/KIV.efi
mcopy -i esp.img startup.nsh ::/
if [ -n "$probe" ]; then
  mcopy -i esp.img "$probe" ::/KIV-PROBE.efi
fi
printf 'a stale error text left by an earlier run, longer than any new one\n' >error.log
mcopy -i esp.img error.log ::/
if [ -f "$root/chipdefs.txt" ]; then
  mcopy -i esp.img "$root/chipdefs.txt" ::/
fi
kiv_qemu_boot
[ "$status" -eq 0 ] || fail "QEMU exited with status $status"

# Each run reports a failure status to the shell.
statuses=$(grep -c '^KIVSTATUS 0x[1-9A-Fa-f]' <<<"$console" || true)
[ "$statuses" -eq 2 ] || fail "expected two failing exit statuses, found $statuses"

# q35's LPC bridge (bus 0, device 31, function 0) reads device 0x2918, a chipset generation the
# tool recognises and refuses: every run ends with error 2 right after start-up, platform access
# and detection, and leaves its text in error.log.
refusal_number=2
refusal_text=$'Failure. Unexpected error occurred\n'

# The lines just before each status line are "Error N: " and the error text.
expected_block="Error $refusal_number: $refusal_text"
block_lines=$(printf '%s' "$expected_block" | grep -c '')
endings=$(awk -v k="$block_lines" '{ line[NR] = $0 } /^KIVSTATUS/ { for (i = NR - k; i < NR; i++) print line[i]; print "--" }' <<<"$console")
printf '%s--\n%s--\n' "$expected_block" "$expected_block" >expected-endings.txt
diff expected-endings.txt - <<<"$endings" >/dev/null ||
  fail "the runs do not both end with \"Error $refusal_number\" and its text"

# error.log holds that text alone: the stale, longer text put there before the runs is gone.
mcopy -n -i esp.img ::/error.log error.log 2>/dev/null || fail "no error.log on the volume"
printf '%s' "$refusal_text" | cmp -s - error.log || fail "error.log holds \"$(cat error.log)\""

if [ -n "$probe" ]; then
  grep -q '^PROBE CONFIG 00:1f.0 0x00000000 0x8086:0x2918$' <<<"$console" ||
    fail "the LPC bridge's IDs were not read at bus 0, device 31, function 0"
fi

echo "PASS: KIV.efi ran twice in QEMU and ended with error $refusal_number"

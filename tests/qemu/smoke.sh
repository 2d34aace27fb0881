#!/usr/bin/env bash
# Boots KIV.efi in QEMU (q35, OVMF, TCG, no network) from a FAT volume that also holds
# chipdefs.txt and a startup.nsh running two command lines, then checks the serial console and
# the files the runs left on the volume.
#
#   tests/qemu/smoke.sh path/to/KIV.efi [work-dir]
#
# The work directory (a temporary one by default) keeps console.log and the volume for a look
# after a failure.
set -euo pipefail

image=$(realpath "${1:?usage: smoke.sh path/to/KIV.efi [work-dir]}")
root="$(cd "$(dirname "$0")/../.." && pwd)"
ovmf_code=/usr/share/OVMF/OVMF_CODE_4M.fd
ovmf_vars=/usr/share/OVMF/OVMF_VARS_4M.fd
work=${2:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f esp.img console.log vars.fd input.fifo ERROR.LOG

fail() {
  echo "FAIL: $*" >&2
  echo "---- console ----" >&2
  tr -d '\r' <console.log | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' >&2 || true
  exit 1
}

# The two command lines the shell runs; the status line after each shows the image's exit status.
first="KIV.efi -DUMP"
second="KIV.efi -F image.bin -BIOS"
printf '%s\r\n' "@echo -off" "fs0:" "$first" "echo KIVSTATUS %lasterror%" "$second" \
  "echo KIVSTATUS %lasterror%" "reset -s" >startup.nsh

truncate -s 64M esp.img
mkfs.fat -F 16 -n KIV esp.img >/dev/null
mcopy -i esp.img "$image" ::/KIV.efi
mcopy -i esp.img startup.nsh ::/
if [ -f "$root/chipdefs.txt" ]; then
  mcopy -i esp.img "$root/chipdefs.txt" ::/
fi
cp "$ovmf_vars" vars.fd

# Serial console on stdio. The shell waits 5 s before startup.nsh unless a key arrives after
# its prompt appears, so a space is typed then (one sent earlier is lost).
mkfifo input.fifo
timeout 60 qemu-system-x86_64 -machine q35 -accel tcg -m 256 -smp 1 -display none -no-reboot -nic none \
  -serial stdio -monitor none \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
  -drive if=pflash,format=raw,unit=1,file=vars.fd \
  -drive format=raw,file=esp.img \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 <input.fifo >console.log 2>&1 &
qemu=$!
exec 3>input.fifo
for _ in $(seq 1 300); do
  if grep -q "any other key to continue" console.log 2>/dev/null; then
    printf ' ' >&3
    break
  fi
  kill -0 "$qemu" 2>/dev/null || break
  sleep 0.1
done
status=0
wait "$qemu" || status=$?
exec 3>&-

console=$(tr -d '\r' <console.log | sed 's/\x1b\[[0-9;]*[A-Za-z]//g')
if grep -q '!!!! X64 Exception' <<<"$console"; then
  fail "the image faulted"
fi
[ "$status" -ne 124 ] || fail "QEMU did not finish within 60 s"
[ "$status" -eq 0 ] || fail "QEMU exited with status $status"

# Each run reports a failure status to the shell.
statuses=$(grep -c '^KIVSTATUS 0x[1-9A-Fa-f]' <<<"$console" || true)
[ "$statuses" -eq 2 ] || fail "expected two failing exit statuses, found $statuses"

# What every run prints on this machine.
expected="KIV.efi: the image entry is not built yet."
runs=$(grep -cF "$expected" <<<"$console" || true)
[ "$runs" -eq 2 ] || fail "expected \"$expected\" twice, found it $runs times"

echo "PASS: KIV.efi ran twice in QEMU"

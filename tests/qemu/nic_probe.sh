#!/usr/bin/env bash
# Boots KIV-NICPROBE.efi in QEMU (q35, OVMF, TCG) with one network function of each vendor 0x8086
# PCI ID QEMU offers, all ports of one hub so every frame reaches every other function, and checks
# the "NICPROBE" lines the gigabit module's steps print on each function it opens (see
# uefi/probe/nic_probe.cpp). Each function gets no option ROM and the station address
# 52:54:00:4B:<device ID high byte>:<low byte>. A gigabit ID of the required ones that QEMU does
# not offer prints "NICPROBE SKIP 0x8086:0xDDDD".
#
# Required on 0x8086:0x100E, 0x8086:0x10D3 and, when offered, 0x8086:0x10C9: OPEN, MACTYPE, STATION
# (the address QEMU was given), TXRX from each other required function, RELEASE, and the END line.
# Every other step, and every step of the further IDs, is what the model did: a step that FAILs is
# listed in nic_probe_lacks.txt beside this script ("0x8086:0xDDDD STEP reason"); the test fails
# when a FAIL line is not listed and when a listed step passes, so the list stays true. QEMU's model
# names are learnt at run time (boot.sh, with KIV-PROBE.efi from the image's directory) and kept
# only in the work directory.
#
#   tests/qemu/nic_probe.sh path/to/KIV-NICPROBE.efi [work-dir]    (keeps console.log in work-dir)
set -euo pipefail

image=$(realpath "${1:?usage: nic_probe.sh path/to/KIV-NICPROBE.efi [work-dir]}")
probe=$(dirname "$image")/KIV-PROBE.efi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/boot.sh"
lacks="$here/nic_probe_lacks.txt"
work=${2:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f esp.img console.log vars.fd input.fifo
[ -f "$probe" ] || fail "no KIV-PROBE.efi beside $image"
started=$SECONDS

KIV_QEMU_TIME_LIMIT=60 kiv_qemu_network_models "$probe"

required=(0x8086:0x100E 0x8086:0x10D3 0x8086:0x10C9)
sriov=0x8086:0x10C9
offered=()
for ids in "${required[@]}"; do
  if [ -n "$(kiv_qemu_network_model_of "$ids")" ]; then
    offered+=("$ids")
  else
    echo "NICPROBE SKIP $ids"
  fi
done
for ids in 0x8086:0x100E 0x8086:0x10D3; do
  [ -n "$(kiv_qemu_network_model_of "$ids")" ] || fail "QEMU offers no network model with the PCI ID $ids"
done
# The further IDs of the vendor: the probe opens those the library gives the gigabit module.
mapfile -t further < <(awk '$2 ~ /^0x8086:/ {print $2}' network-models.map | sort -u | grep -vxF -f <(printf '%s\n' "${required[@]}"))

args=()
slot=2
for ids in "${offered[@]}" "${further[@]}"; do
  model=$(kiv_qemu_network_model_of "$ids")
  device=${ids#0x8086:0x}
  options="$model,netdev=port$slot,romfile=,bus=pcie.0,addr=$(printf '0x%x' $slot),mac=52:54:00:4B:${device:0:2}:${device:2:2}"
  if [ "$ids" = "$sriov" ]; then
    # The property that gives the physical function its virtual functions, by what QEMU lists.
    vfs=$(qemu-system-x86_64 -device "$model,help" 2>/dev/null | sed -nE 's/^ *([a-z_-]*vfs)=.*/\1/p' | head -n 1)
    [ -z "$vfs" ] || options+=",$vfs=2"
  fi
  args+=(-netdev "hubport,id=port$slot,hubid=0" -device "$options")
  slot=$((slot + 1))
done

rm -f esp.img input.fifo
truncate -s 64M esp.img
mkfs.fat -F 16 -n KIV esp.img >/dev/null
mmd -i esp.img ::/EFI ::/EFI/BOOT
mcopy -i esp.img "$image" ::/EFI/BOOT/BOOTX64.EFI
KIV_QEMU_TIME_LIMIT=80 KIV_QEMU_END='^NICPROBE END$' kiv_qemu_boot "${args[@]}"
grep '^NICPROBE' <<<"$console" || true
grep -q '^NICPROBE END$' <<<"$console" || fail "the probe did not finish"
grep -q '^NICPROBE OS 0x00000000$' <<<"$console" || fail "the platform layer did not start"

# NICPROBE bb:dd.f ids STEP status verdict details...
lines=$(grep -E '^NICPROBE [0-9a-f]{2}:[0-9a-f]{2}\.[0-7] 0x' <<<"$console" || true)
problems=()
step_line() { grep -E "^NICPROBE [^ ]+ $1 $2 0x[0-9A-F]{8} $3( |$)" <<<"$lines"; }
for ids in "${offered[@]}"; do
  device=${ids#0x8086:0x}
  for step in OPEN MACTYPE RELEASE; do
    step_line "$ids" "$step" PASS >/dev/null || problems+=("$ids $step did not pass")
  done
  step_line "$ids" STATION "PASS 52:54:00:4B:${device:0:2}:${device:2:2}" >/dev/null ||
    problems+=("$ids STATION is not 52:54:00:4B:${device:0:2}:${device:2:2}")
  for other in "${offered[@]}"; do
    [ "$other" != "$ids" ] || continue
    from=${other#0x8086:0x}
    step_line "$ids" TXRX "PASS FROM 52:54:00:4B:${from:0:2}:${from:2:2}" >/dev/null ||
      problems+=("$ids did not receive the frame of $other")
  done
done

# Each (ids, step) with a FAIL line must be listed; each listed one must have one.
listed() { grep -v '^#' "$lacks" | awk '{print $1, $2}' | grep -qxF "$1"; }
failed=$(awk '$6 == "FAIL" {print $3, $4}' <<<"$lines" | sort -u)
while read -r ids step; do
  [ -n "$ids" ] || continue
  listed "$ids $step" || problems+=("$ids $step failed and is not listed in nic_probe_lacks.txt")
done <<<"$failed"
while read -r ids step _; do
  [ -z "$ids" ] || [ "${ids:0:1}" = "#" ] && continue
  # A listed step of an ID this QEMU does not offer cannot be checked here.
  grep -qE "^NICPROBE [^ ]+ $ids " <<<"$lines" || continue
  grep -qxF "$ids $step" <<<"$failed" || problems+=("$ids $step is listed in nic_probe_lacks.txt but did not fail")
done <"$lacks"

if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}" >&2
  fail "the steps do not match what is required and listed"
fi
opened=$(awk '{print $3}' <<<"$lines" | sort -u | tr '\n' ' ')
echo "PASS: the gigabit module ran on ${opened}in $((SECONDS - started)) s; $(grep -c . <<<"$failed" || true) listed steps the models lack"

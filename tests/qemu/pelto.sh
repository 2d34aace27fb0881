#!/usr/bin/env bash
# Boots KIV-PELTO-PROBE.efi in QEMU (q35, OVMF, TCG) with one function of each fast-Ethernet PCI ID
# QEMU emulates (0x8086:0x1229, 0x8086:0x1209, 0x8086:0x2449), all three ports of one hub so the
# frames stay inside QEMU, and checks each step adapter module 1 takes on each of them (see
# uefi/probe/pelto_probe.cpp):
#   INIT      a full initialisation answers 0
#   MAC_TYPE  the MAC type follows the device's class and revision
#   EEPROM    a 64- or 256-word EEPROM is measured
#   CHECKSUM  its words add up to the checksum
#   PHY       a PHY answers (an identifier that is neither 0 nor all ones)
#   START     start and the receive unit answer 0
#   TX        one broadcast frame is sent and confirmed
#   RX        the frames of both other functions are received whole
#   STATS     the controller's dump counts the frame sent and the two that arrived
# QEMU's models are third-party models of this hardware: a step a model does not carry is listed,
# one "0xVVVV:0xDDDD STEP" line each, in pelto.lacks beside this script. The test fails when a step
# that is not listed fails, and when a listed step passes (the list is then out of date). QEMU's
# model names are learnt at run time (boot.sh) and kept only in the work directory.
#
#   tests/qemu/pelto.sh path/to/KIV-PROBE.efi path/to/KIV-PELTO-PROBE.efi [work-dir]
set -euo pipefail

usage="usage: pelto.sh path/to/KIV-PROBE.efi path/to/KIV-PELTO-PROBE.efi [work-dir]"
probe=$(realpath "${1:?$usage}")
image=$(realpath "${2:?$usage}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/boot.sh"
lacks="$here/pelto.lacks"
work=${3:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${3:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f esp.img console.log vars.fd input.fifo

KIV_QEMU_TIME_LIMIT=100 kiv_qemu_network_models "$probe"

family=(0x8086:0x1229 0x8086:0x1209 0x8086:0x2449)
args=()
slot=2
for ids in "${family[@]}"; do
  model=$(kiv_qemu_network_model_of "$ids")
  [ -n "$model" ] || fail "QEMU offers no network model with the PCI ID $ids"
  args+=(-netdev "hubport,id=port$slot,hubid=0" -device "$model,netdev=port$slot,romfile=,bus=pcie.0,addr=$(printf '0x%x' $slot)")
  slot=$((slot + 1))
done

rm -f esp.img input.fifo
truncate -s 64M esp.img
mkfs.fat -F 16 -n KIV esp.img >/dev/null
mmd -i esp.img ::/EFI ::/EFI/BOOT
mcopy -i esp.img "$image" ::/EFI/BOOT/BOOTX64.EFI
KIV_QEMU_TIME_LIMIT=120 KIV_QEMU_END='^PROBE PELTO END$' kiv_qemu_boot "${args[@]}"
grep -q '^PROBE PELTO END$' <<<"$console" || fail "the probe did not finish"
grep -q '^PROBE PELTO OS 0x00000000$' <<<"$console" || fail "the platform layer did not start"
grep "^PROBE PELTO" <<<"$console"

# One "ids step pass|fail" line per step and function.
results=()
slot=2
for ids in "${family[@]}"; do
  at=$(printf '00:%02x.0' $slot)
  slot=$((slot + 1))
  open=$(grep "^PROBE PELTO $at 0x" <<<"$console") || fail "no line for the function at $at ($ids)"
  read -r _ _ _ seen _ rev _ init _ mac_type _ words _ checksum _ phy <<<"$open"
  [ "$seen" = "$ids" ] || fail "the function at $at shows $seen, not $ids"
  start_line=$(grep "^PROBE PELTO $at START " <<<"$console") || fail "no start line for $ids"
  read -r _ _ _ _ start _ tx <<<"$start_line"
  rx_line=$(grep "^PROBE PELTO $at RX " <<<"$console") || fail "no receive line for $ids"
  read -r _ _ _ _ rx _ sent received <<<"$rx_line"

  # Class 0 (0x1229, 0x1209) gives 0x10000 | revision, every other class 0x10011.
  if [ "$ids" = 0x8086:0x2449 ]; then expected_type=0x00010011; else expected_type=$(printf '0x%08X' $((0x10000 | rev))); fi
  others=$((${#family[@]} - 1))
  check() { results+=("$ids $1 $([ "$2" = 1 ] && echo pass || echo fail)"); }
  check INIT "$([ "$init" = 0x00000000 ] && echo 1)"
  check MAC_TYPE "$([ "$mac_type" = "$expected_type" ] && echo 1)"
  check EEPROM "$([ "$words" = 64 ] || [ "$words" = 256 ] && echo 1)"
  check CHECKSUM "$([ "$checksum" = ok ] && echo 1)"
  check PHY "$([ "$phy" != 0x00000000 ] && [ "$phy" != 0xFFFFFFFF ] && echo 1)"
  check START "$([ "$start" = 0x00000000 ] && echo 1)"
  check TX "$([ "$tx" = 0x00000000 ] && echo 1)"
  check RX "$([ "$rx" = "$others" ] && echo 1)"
  check STATS "$([ "$sent" = 1 ] && [ "$received" = "$others" ] && echo 1)"
done

listed() { grep -v '^#' "$lacks" | grep -qx "$1"; }
problems=()
for result in "${results[@]}"; do
  read -r ids step outcome <<<"$result"
  if [ "$outcome" = fail ] && ! listed "$ids $step"; then
    problems+=("$ids $step failed and is not listed in pelto.lacks")
  elif [ "$outcome" = pass ] && listed "$ids $step"; then
    problems+=("$ids $step passed but is listed in pelto.lacks")
  fi
done
while read -r line; do
  [ -z "$line" ] || [ "${line:0:1}" = "#" ] && continue
  printf '%s\n' "${results[@]}" | grep -q "^$line " || problems+=("pelto.lacks lists \"$line\", which no run checks")
done <"$lacks"
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}" >&2
  fail "the steps do not match pelto.lacks"
fi
echo "PASS: module 1 ran on ${family[*]}; $(printf '%s\n' "${results[@]}" | grep -c ' fail$') listed steps the models lack"

#!/usr/bin/env bash
# Boots KIV-PROBE.efi in QEMU (q35, OVMF, TCG) with the network functions QEMU offers and checks
# from the serial console what the platform layer found on firmware nobody here wrote: every
# network function QEMU was given is listed with its IDs (0x8086:0x10D3 and 0x8086:0x100E among
# them), the LPC bridge was read through the configuration path the tool uses, and, when the
# low-memory scan finds a root pointer, the "MCFG" window reads the host bridge's first dword
# exactly as the root bridge does. QEMU's model names are learnt at run time (boot.sh) and kept
# only in the work directory.
#
#   tests/qemu/probe.sh path/to/KIV-PROBE.efi [work-dir]
set -euo pipefail

image=$(realpath "${1:?usage: probe.sh path/to/KIV-PROBE.efi [work-dir]}")
source "$(dirname "${BASH_SOURCE[0]}")/boot.sh"
work=${2:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f esp.img console.log vars.fd input.fifo

# The boot that learns the models is the probe's own run: every offered network function is on it.
rm -f network-models.map
KIV_QEMU_TIME_LIMIT=100 kiv_qemu_network_models "$image"
grep -q '^PROBE START 0x00000000$' <<<"$console" || fail "the platform layer did not start"

grep -q '^PROBE CONFIG 00:1f.0 0x00000000 0x8086:0x2918$' <<<"$console" ||
  fail "the LPC bridge's IDs were not read at bus 0, device 31, function 0"
for ids in 0x8086:0x10D3 0x8086:0x100E 0x8086:0x2918; do
  grep -q "^PROBE PCI [0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7] $ids BAR0 " <<<"$console" ||
    fail "no PCI function $ids among the enumerated ones"
done
while read -r _ ids; do
  grep -q "^PROBE PCI [0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7] $ids BAR0 " <<<"$console" ||
    fail "network function $ids was given but not listed"
done <network-models.map
echo "network functions seen: $(awk '{print $2}' network-models.map | sort -u | tr '\n' ' ')"

rsdp=$(grep '^PROBE RSDP ' <<<"$console" | awk '{print $3}')
mcfg=$(grep '^PROBE MCFG ' <<<"$console" | awk '{print $3}')
if [ "$rsdp" = present ]; then
  [ "$mcfg" != 0x00000000 ] || fail "a root pointer was found but no MCFG base"
  window=$(grep '^PROBE WINDOW ' <<<"$console") || fail "the window was not read"
  read -r _ _ wstatus wvalue _ rstatus rvalue <<<"$window"
  [ "$wstatus" = 0x00000000 ] && [ "$rstatus" = 0x00000000 ] || fail "a read failed: $window"
  [ "$wvalue" = "$rvalue" ] || fail "the window and the root bridge disagree: $window"
  echo "PASS: probe listed the network functions; the MCFG window at $mcfg reads the host bridge as the root bridge does"
else
  echo "PASS: probe listed the network functions; OVMF left no root pointer below 1 MB (MCFG $mcfg)"
fi

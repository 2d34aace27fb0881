# Sourced by the QEMU tests: the firmware files, the failure report and the one way an image is
# booted, from the volume esp.img in the current directory.

ovmf_code=/usr/share/OVMF/OVMF_CODE_4M.fd
ovmf_vars=/usr/share/OVMF/OVMF_VARS_4M.fd

fail() {
  echo "FAIL: $*" >&2
  echo "---- console ----" >&2
  tr -d '\r' <console.log | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' >&2 || true
  exit 1
}

# Boots q35 with OVMF (TCG, no network unless the arguments add devices) from esp.img, with the
# serial console on stdio in console.log. The shell waits 5 s before startup.nsh unless a key
# arrives after its prompt appears, so a space is typed then (one sent earlier is lost). QEMU gets
# a hard kill when it ignores the timeout's TERM; KIV_QEMU_TIME_LIMIT (60 s) is that time-out and
# KIV_QEMU_END a console line that ends the run. Sets status (QEMU's exit status, 124 on time-out,
# 0 when the end line came) and console (the log without carriage returns and escape sequences);
# fails on a fault.
kiv_qemu_boot() {
  cp "$ovmf_vars" vars.fd
  mkfifo input.fifo
  timeout --kill-after=5 "${KIV_QEMU_TIME_LIMIT:-60}" qemu-system-x86_64 -machine q35 -accel tcg -m 256 -smp 1 -display none -no-reboot -nic none \
    "$@" -serial stdio -monitor none \
    -drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
    -drive if=pflash,format=raw,unit=1,file=vars.fd \
    -drive format=raw,file=esp.img \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 <input.fifo >console.log 2>&1 &
  local qemu=$! typed=0 ended=0
  # Opened for reading and writing, which never blocks: a write-only open would wait forever for
  # a QEMU that never came up to open its end.
  exec 3<>input.fifo
  while kill -0 "$qemu" 2>/dev/null; do
    if [ "$typed" = 0 ] && grep -q "any other key to continue" console.log 2>/dev/null; then
      printf ' ' >&3
      typed=1
    fi
    # An image started by the firmware itself (not by the shell) does not end the run: QEMU is
    # stopped once the line KIV_QEMU_END matches has been printed.
    if [ -n "${KIV_QEMU_END:-}" ] && tr -d '\r' <console.log | grep -q "$KIV_QEMU_END"; then
      ended=1
      kill "$qemu" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  status=0
  wait "$qemu" || status=$?
  [ "$ended" = 0 ] || status=0
  exec 3>&-
  console=$(tr -d '\r' <console.log | sed 's/\x1b\[[0-9;]*[A-Za-z]//g')
  if grep -q '!!!! X64 Exception' <<<"$console"; then
    fail "the image faulted"
  fi
  [ "$status" -ne 124 ] || fail "QEMU did not finish within ${KIV_QEMU_TIME_LIMIT:-60} s"
}

# QEMU's network models are other implementations of the hardware this library drives: the project
# never names them. They are learnt at run time instead: the network devices on the PCI bus that
# `-device help` lists, then one boot of KIV-PROBE.efi with all of them, each at its own slot and
# all ports of one hub, whose PCI listing gives each model's vendor:device ID. The map is kept in
# network-models.map in the current (work) directory, one "model 0xVVVV:0xDDDD" line each, and is
# reused when present. A model QEMU refuses to start on this machine is left out. The QEMU tests of
# one run share one such boot: KIV_QEMU_MODELS_OUT names where a learnt map is also put, and
# KIV_QEMU_MODELS a map learnt so to take instead of booting (CTest sets both).
#
#   kiv_qemu_network_models path/to/KIV-PROBE.efi     (uses and replaces esp.img)
kiv_qemu_network_models() {
  local probe=$1 models=() model slot args attempt
  [ -s network-models.map ] && return 0
  if [ -n "${KIV_QEMU_MODELS:-}" ] && [ -s "$KIV_QEMU_MODELS" ]; then
    cp "$KIV_QEMU_MODELS" network-models.map
    return 0
  fi
  mapfile -t models < <(qemu-system-x86_64 -device help 2>/dev/null |
    sed -n '/^Network devices:/,/^$/p' | sed -nE 's/^name "([^"]+)", bus PCI.*/\1/p')
  [ ${#models[@]} -gt 0 ] || fail "QEMU lists no network device on the PCI bus"
  [ ${#models[@]} -le 29 ] || models=("${models[@]:0:29}")  # slots 0x02-0x1E of the root bus
  # The firmware starts the probe from the volume's removable-media path before any network boot
  # (which the firmware's own drivers of some models would try, each for minutes), and the run
  # ends at its last line.
  rm -f esp.img
  truncate -s 64M esp.img
  mkfs.fat -F 16 -n KIV esp.img >/dev/null
  mmd -i esp.img ::/EFI ::/EFI/BOOT
  mcopy -i esp.img "$probe" ::/EFI/BOOT/BOOTX64.EFI
  # QEMU names the one device it cannot start and stops: leave that model out and try again.
  for attempt in $(seq 0 ${#models[@]}); do
    args=()
    slot=2
    for model in "${models[@]}"; do
      args+=(-netdev "hubport,id=port$slot,hubid=0" -device "$model,netdev=port$slot,romfile=,bus=pcie.0,addr=$(printf '0x%x' $slot)")
      slot=$((slot + 1))
    done
    rm -f input.fifo
    KIV_QEMU_END='^PROBE END$' kiv_qemu_boot "${args[@]}"
    grep -q '^PROBE END$' <<<"$console" && break
    model=$(sed -nE 's/^qemu-system-x86_64: -device ([^,]+),netdev=.*/\1/p' <<<"$console" | head -n 1)
    [ -n "$model" ] || fail "the probe with every network model did not finish"
    models=("${models[@]/#$model/}")
    mapfile -t models < <(printf '%s\n' "${models[@]}" | grep -v '^$')
  done
  grep -q '^PROBE END$' <<<"$console" || fail "no set of network models started"
  slot=2
  : >network-models.map.new
  for model in "${models[@]}"; do
    local ids
    ids=$(sed -nE "s/^PROBE PCI 00:$(printf '%02x' $slot)\.0 (0x[0-9A-F]{4}:0x[0-9A-F]{4}) .*/\1/p" <<<"$console")
    [ -n "$ids" ] && echo "$model $ids" >>network-models.map.new
    slot=$((slot + 1))
  done
  mv network-models.map.new network-models.map
  [ -z "${KIV_QEMU_MODELS_OUT:-}" ] || cp network-models.map "$KIV_QEMU_MODELS_OUT"
}

# The model of a vendor:device ID in network-models.map, or nothing.
kiv_qemu_network_model_of() {
  awk -v ids="$1" '$2 == ids { print $1; exit }' network-models.map
}

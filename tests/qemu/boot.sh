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
# a hard kill when it ignores the timeout's TERM. Sets status (QEMU's exit status, 124 on time-out)
# and console (the log without carriage returns and escape sequences); fails on a fault.
kiv_qemu_boot() {
  cp "$ovmf_vars" vars.fd
  mkfifo input.fifo
  timeout --kill-after=5 60 qemu-system-x86_64 -machine q35 -accel tcg -m 256 -smp 1 -display none -no-reboot -nic none \
    "$@" -serial stdio -monitor none \
    -drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
    -drive if=pflash,format=raw,unit=1,file=vars.fd \
    -drive format=raw,file=esp.img \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 <input.fifo >console.log 2>&1 &
  local qemu=$!
  # Opened for reading and writing, which never blocks: a write-only open would wait forever for
  # a QEMU that never came up to open its end.
  exec 3<>input.fifo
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
}

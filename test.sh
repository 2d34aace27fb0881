#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
# A step that fails says which, so a run never ends without a word.
trap 'echo "test.sh: \"$BASH_COMMAND\" failed" >&2' ERR

source tools/packages.sh
kiv_install_packages "${KIV_HOST_PACKAGES[@]}" "${KIV_TEST_PACKAGES[@]}"

# Each step says how long it took, so a slow run shows where its time went.
started=$SECONDS
took() { echo "test.sh: $1 took $((SECONDS - started)) s" >&2; started=$SECONDS; }

jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target all kiv_efi kiv_probe_efi
took "the build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every test program runs its tests shuffled, in an order of this seed (1 to 99999, GoogleTest's
# range): KIV_TEST_SEED=N runs an order again.
export GTEST_RANDOM_SEED=${KIV_TEST_SEED:-$(((RANDOM * 32768 + RANDOM) % 99999 + 1))}
echo "test.sh: the tests run shuffled with seed $GTEST_RANDOM_SEED" \
  "(KIV_TEST_SEED=$GTEST_RANDOM_SEED runs this order again)" >&2
ctest --preset asan -j "$jobs" --timeout 120
took "CTest"
# A fresh machine's first run, played with stand-ins for the package tools; it also brings the
# README's other command (./kiv.sh) up to date.
tests/tools/fresh_machine.sh
took "the fresh machine's first run"
# Every fuzz target a few seconds from its corpus.
fuzz/run.sh 5
took "the fuzz run"

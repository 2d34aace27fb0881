#!/usr/bin/env bash
# Builds the host program (quietly, only what changed) and runs it on the default simulated
# board in the caller's working directory.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/packages.sh"
kiv_install_packages "${KIV_HOST_PACKAGES[@]}"
if [ ! -f "$root/build/dev/build.ninja" ]; then
  (cd "$root" && cmake --preset dev >/dev/null)
fi
if ! out=$(cmake --build "$root/build/dev" --target kiv 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
exec "$root/build/dev/kiv" "$@"

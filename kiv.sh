#!/usr/bin/env bash
# Builds the host program (quietly, only what changed) and runs it on the default simulated
# board in the caller's working directory.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
# A step that fails says which, so a first run never ends without a word.
trap 'echo "kiv.sh: \"$BASH_COMMAND\" failed" >&2' ERR
source "$root/tools/packages.sh"
kiv_install_packages "${KIV_HOST_PACKAGES[@]}"
if [ ! -x "$root/build/dev/kiv" ]; then
  echo "kiv.sh: building kiv for the first time (about five minutes of CPU;" \
    "CMAKE_BUILD_PARALLEL_LEVEL=N limits it to N jobs)..." >&2
fi
if [ ! -f "$root/build/dev/build.ninja" ]; then
  (cd "$root" && cmake --preset dev >/dev/null)
fi
# cmake --build takes its job count from CMAKE_BUILD_PARALLEL_LEVEL when the caller sets it.
if ! out=$(cmake --build "$root/build/dev" --target kiv 2>&1); then
  printf '%s\n' "$out" >&2
  echo "kiv.sh: the build of kiv failed" >&2
  exit 1
fi
trap - ERR
exec "$root/build/dev/kiv" "$@"

# Sourced by ./kiv.sh and ./test.sh: the Debian packages a fresh machine lacks, and the one step
# that installs them.

# What the host program needs to build: the compiler and build tools, and gnu-efi's headers,
# which the system code includes for the UEFI types.
KIV_HOST_PACKAGES=(cmake ninja-build g++ lld ccache gnu-efi)
# What the tests add: GoogleTest and Google Benchmark, the firmware image's smoke test in QEMU, and
# clang with its libFuzzer run time for the fuzz targets.
KIV_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev ovmf qemu-system-x86 mtools dosfstools clang libclang-rt-dev)

# Installs the given packages that are not installed yet: with apt-get as root, else names the
# command to run and fails. Speaks on stderr only, so a caller's output stays its own.
kiv_install_packages() {
  local installed missing=() package
  # One query for all. dpkg-query exits 1 when it has never heard of one of them (every package
  # on a fresh machine): that is an answer, not a failure, so its status is not left to `set -e`.
  installed=" $(dpkg-query -W -f='${Package}=${db:Status-Status} ' "$@" 2>/dev/null || true) "
  for package in "$@"; do
    [[ "$installed" == *" $package=installed "* ]] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing ${missing[*]}" >&2
    if ! apt-get update -qq >&2 ||
       ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
           "${missing[@]}" >/dev/null; then
      echo "Installing ${missing[*]} failed; run: apt-get install -y ${missing[*]}" >&2
      return 1
    fi
  else
    echo "Missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

#!/usr/bin/env bash
# The first run on a fresh Debian machine, played on a machine that has everything: a stand-in
# dpkg-query that has heard of only a few packages (and exits 1 for the others, as the real one
# does), a stand-in apt-get that records what it is asked, and a stand-in id for root or a user.
# The install step must ask for every missing package and go on (as root), or name the command
# and fail (as a user); ./kiv.sh -VER must then build and print the banner on a fresh board.
#
#   tests/tools/fresh_machine.sh        (./test.sh runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() {
  echo "FAIL: $*" >&2
  fails=$((fails + 1))
}

# Makes the stand-ins: KNOWN the packages dpkg has heard of, USER the uid id reports, APT_STATUS
# what apt-get exits with.
stand_ins() {
  local known=$1 user=$2 apt_status=$3
  rm -rf "$work/bin" "$work/apt.log"
  mkdir -p "$work/bin"
  cat >"$work/bin/dpkg-query" <<EOS
#!/bin/sh
known=" $known "
status=0
for arg in "\$@"; do
  case "\$arg" in -*) continue ;; esac
  case "\$known" in
    *" \$arg "*) printf '%s=installed ' "\$arg" ;;
    *) echo "dpkg-query: no packages found matching \$arg" >&2; status=1 ;;
  esac
done
exit \$status
EOS
  printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\nexit %s\n' "$work" "$apt_status" >"$work/bin/apt-get"
  printf '#!/bin/sh\n[ "$1" = -u ] && { echo %s; exit 0; }\nexec /usr/bin/id "$@"\n' "$user" >"$work/bin/id"
  chmod +x "$work/bin/"*
}

install_step() {
  PATH="$work/bin:$PATH" bash -c 'set -euo pipefail; source "$1/tools/packages.sh"
    kiv_install_packages "${KIV_HOST_PACKAGES[@]}" "${KIV_TEST_PACKAGES[@]}"; echo went-on' _ "$root" \
    >"$work/out" 2>&1 || true
}

source "$root/tools/packages.sh"
missing=()
for package in "${KIV_HOST_PACKAGES[@]}" "${KIV_TEST_PACKAGES[@]}"; do
  case " cmake g++ ninja-build " in *" $package "*) ;; *) missing+=("$package") ;; esac
done

# As root: the missing packages are installed, and the run goes on.
stand_ins "cmake g++ ninja-build" 0 0
install_step
grep -q went-on "$work/out" || fail "as root the install step stopped: $(cat "$work/out")"
grep -q '^update' "$work/apt.log" 2>/dev/null || fail "apt-get update was not run"
for package in "${missing[@]}"; do
  grep -q "^install.* $package\( \|$\)" "$work/apt.log" 2>/dev/null || fail "$package was not asked for"
done
if grep -q "^install.* cmake\( \|$\)" "$work/apt.log" 2>/dev/null; then fail "an installed package was asked for"; fi

# As a user: the command to run is named, and the step fails.
stand_ins "cmake g++ ninja-build" 1000 0
install_step
! grep -q went-on "$work/out" || fail "as a user the install step went on without the packages"
grep -q "Missing packages; run: sudo apt-get install -y .*gnu-efi" "$work/out" || fail "no command named: $(cat "$work/out")"
[ ! -s "$work/apt.log" ] || fail "apt-get ran for a user"

# An install that fails says so, and the step fails.
stand_ins "cmake g++ ninja-build" 0 100
install_step
! grep -q went-on "$work/out" || fail "a failed install went on"
grep -q "failed; run: apt-get install -y" "$work/out" || fail "a failed install was not reported: $(cat "$work/out")"

# The README's command on a fresh board.
stand_ins "cmake g++ ninja-build" 0 0
if ! PATH="$work/bin:$PATH" KIV_BOARD="$work/board" "$root/kiv.sh" -VER >"$work/kiv.out" 2>"$work/kiv.err"; then
  fail "./kiv.sh -VER failed: $(cat "$work/kiv.err")"
fi
grep -q "Kivern. Version:" "$work/kiv.out" || fail "./kiv.sh -VER printed no banner: $(cat "$work/kiv.out" "$work/kiv.err")"
grep -q "^install.* gnu-efi\( \|$\)" "$work/apt.log" 2>/dev/null || fail "./kiv.sh did not ask for gnu-efi"

[ "$fails" -eq 0 ] || exit 1
echo "PASS: the install step and ./kiv.sh -VER on a machine whose dpkg does not know ${missing[*]}"

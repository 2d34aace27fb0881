#!/usr/bin/env bash
# Which routines of the system code the test suite never runs.
#   tools/coverage.sh [FOLDER...]
# Builds build/coverage (clang's source-based coverage), runs the suite with CTest (the QEMU boots
# left out: the firmware images carry no counters), merges every process's counters and prints one
# line per routine of the system folders that no test entered, then the totals. Given test folders
# (their path under tests/ with '_' for '/', e.g. adapters_module0 controller_gavra), only their
# programs are built and run, which is quicker while working on one area; the list then counts as
# unrun whatever those programs do not reach.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")

source tools/packages.sh
kiv_install_packages "${KIV_HOST_PACKAGES[@]}" "${KIV_TEST_PACKAGES[@]}" python3

build=build/coverage
cmake --preset coverage >/dev/null
targets=()
for folder in "${folders[@]}"; do targets+=("test_$folder"); done
# Whole runs, and some tests of other folders, start the kiv program.
[ ${#folders[@]} -eq 0 ] || targets+=(kiv)
cmake --build --preset coverage -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"} >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
# %m: one file per program, merged as its processes end (the whole runs start kiv hundreds of times).
export LLVM_PROFILE_FILE=$PWD/$profiles/%8m.profraw
args=(--test-dir "$build" -j "$(nproc)" --timeout 600 -E '^(qemu_|uefi_images$)')
if [ ${#folders[@]} -gt 0 ]; then
  regex=$(printf '^%s/|' "${folders[@]}")
  args+=(-R "${regex%|}")
fi
ctest "${args[@]}" >"$build/ctest.log" 2>&1 || echo "coverage: some tests failed (see $build/ctest.log)" >&2

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/suite.profdata"
# Every program links the system code it tests; each counts the routines it holds.
objects=()
for program in "$build"/test_* "$build"/kiv; do
  [ -x "$program" ] && objects+=(-object "$program")
done
llvm-cov export -format=text -summary-only=false -skip-expansions -instr-profile "$build/suite.profdata" \
  "${objects[@]:1}" >"$build/suite.json"

python3 - "$build/suite.json" "$PWD" <<'EOF'
import json, os, subprocess, sys
data = json.load(open(sys.argv[1]))
root = sys.argv[2].rstrip('/') + '/'
system = ('platform/', 'runtime/', 'flash/', 'engine/', 'src/', 'adapters/', 'controller/', 'uefi/')
ran = {}
for export in data['data']:
    for function in export['functions']:
        path = os.path.normpath(function['filenames'][0])
        if path.startswith(root):
            path = path[len(root):]
        if not path.startswith(system):
            continue
        # A file-local routine carries its file in front of its name.
        name = function['name'].split(':')[-1]
        ran[(path, name)] = ran.get((path, name), False) or function['count'] > 0
names = sorted({name for _, name in ran})
shown = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True).stdout.split('\n')
def plain(i, name):
    text = shown[i].replace('(anonymous namespace)::', '') if i < len(shown) else ''
    return text.split('(')[0] or name
readable = {name: plain(i, name) for i, name in enumerate(names)}
# A routine is one per file and readable name: overloads and an inline routine's copies count once.
routines = {}
for (path, name), did in ran.items():
    key = (path, readable[name])
    routines[key] = routines.get(key, False) or did
unrun = sorted(k for k, did in routines.items() if not did)
for path, name in unrun:
    print(f'{path}: {name}')
print(f'coverage: {len(routines) - len(unrun)} of {len(routines)} routines of the system code ran; {len(unrun)} never did')
EOF

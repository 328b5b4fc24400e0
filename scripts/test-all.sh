#!/usr/bin/env bash
# Builds and runs every test: the native build, the native build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows cross
# build with its export checks and the stand-in hosts under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"; wineserver -k >/dev/null 2>&1 || true' EXIT
export QX_WINEPREFIX="$(mktemp -d)/wine"

run() {  # run PRESET: configure, build and test one preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
  ctest --preset "$1" -j"$jobs" 2>&1 | tee -a "$log"
}

run native
run asan
run mingw

passed=0 failed=0
while read -r fails total; do
  failed=$((failed + fails)); passed=$((passed + total - fails))
done < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log")
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Builds and runs every test: the native build, the native build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows cross
# build with its export checks and the stand-in hosts under Wine. Every preset
# runs even when an earlier one failed; the run ends with which passed and
# which failed, and exits non-zero when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
log=$(mktemp)
wine_root=$(mktemp -d)
# One private Wine prefix for the whole run, booted once before the Wine tests.
export QX_WINEPREFIX="$wine_root/wine"

stop_wine() {  # ends the prefix's Wine server and every Wine program on it
  if [ -d "$QX_WINEPREFIX" ]; then
    WINEPREFIX="$QX_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$QX_WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
  fi
}
trap 'stop_wine; rm -rf "$log" "$wine_root"' EXIT

passed_presets=() failed_presets=()

run() {  # run PRESET: configure, build and test one preset, with the preset's own test jobs
  local preset=$1
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$jobs" &&
    { [ "$preset" != mingw ] || bash cmake/wine-run.sh --boot; } &&
    ctest --preset "$preset" 2>&1 | tee -a "$log"; then
    passed_presets+=("$preset")
  else
    failed_presets+=("$preset")
  fi
}

run native
run asan
run mingw
stop_wine

passed=0 failed=0
while read -r fails total; do
  failed=$((failed + fails)); passed=$((passed + total - fails))
done < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log")
echo "total: $passed passed, $failed failed"
echo "presets passed: ${passed_presets[*]:-none}"
echo "presets failed: ${failed_presets[*]:-none}"
[ ${#failed_presets[@]} -eq 0 ] && [ "$failed" -eq 0 ]

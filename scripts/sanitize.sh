#!/usr/bin/env bash
# Builds the core's unit tests with AddressSanitizer + UndefinedBehaviorSanitizer and with
# ThreadSanitizer (each in a build folder of its own) and runs every one of them; any report
# fails the run.
# Usage: scripts/sanitize.sh [BUILD_PREFIX]   (folders BUILD_PREFIX-asan and BUILD_PREFIX-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-build}
jobs=${JOBS:-$(nproc)}
tests=(platform_tests shell_tests pck_tests net_tests update_tests check_tests app_tests window_tests cli_tests)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

failed=()
for mode in asan tsan; do
  case $prefix in /*) dir=$prefix-$mode ;; *) dir=$(pwd)/$prefix-$mode ;; esac
  flag=-DLAUNCHER_SANITIZE=ON
  [ "$mode" = tsan ] && flag=-DLAUNCHER_TSAN=ON
  echo "== $mode: building the core tests in $prefix-$mode"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_BUILD_GUI=OFF \
    "$flag" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${tests[@]}" >/dev/null
  for t in "${tests[@]}"; do
    bin=$(find "$dir" -name "$t" -type f -perm -u+x | head -n1)
    log=$dir/$t.sanitize.log
    if (cd "$(dirname "$bin")" && "./$t" >"$log" 2>&1); then
      echo "   $t: passed"
    else
      echo "   $t: FAILED (see $log)"
      grep -m3 -E "ERROR: |WARNING: ThreadSanitizer|runtime error|\[  FAILED" "$log" | sed 's/^/     /' || true
      failed+=("$mode/$t")
    fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitize: failed: ${failed[*]}"
  exit 1
fi
echo "sanitize: every core test passed under ASan+UBSan and TSan"

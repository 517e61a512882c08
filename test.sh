#!/usr/bin/env bash
# Set up, build a normal and an AddressSanitizer+UndefinedBehaviorSanitizer tree, run every test
# in both. Non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/scripts_common.sh"
xmd_install_missing
mkdir -p "$XMD_ROOT/build"
jobs="$(nproc)"

echo "== build (normal)"
xmd_build "$XMD_ROOT/build/release"
echo "== build (address and undefined-behaviour sanitizers)"
xmd_build "$XMD_ROOT/build/sanitize" -DXMD_SANITIZE=ON

status=0
echo "== tests (normal)"
ctest --test-dir "$XMD_ROOT/build/release" -j "$jobs" --output-on-failure || status=1
echo "== tests (sanitizers)"
ASAN_OPTIONS=detect_leaks=0:handle_sigfpe=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$XMD_ROOT/build/sanitize" -j "$jobs" --output-on-failure || status=1
exit $status

#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests on the simulated Windows
# (under AddressSanitizer and UndefinedBehaviorSanitizer), the checks of the
# built DLL and the Windows tests, which load the real DLL under Wine, and the
# fuzz targets for a bounded time each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KMR_NEED_FUZZ=1 bash "$root/scripts/setup.sh"

echo "== native build and unit tests (ASan, UBSan)"
bash "$root/scripts/build.sh" native
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build/native" -j"$(nproc)" --output-on-failure

echo "== cross build and Wine tests (the real KMRINS32.DLL)"
bash "$root/scripts/build.sh" win32
bash "$root/scripts/with-wine.sh" ctest --test-dir "$root/build/win32" --output-on-failure

echo "== fuzz targets (bounded time each)"
bash "$root/scripts/fuzz.sh"

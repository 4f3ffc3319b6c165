#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests on the simulated Windows
# (under AddressSanitizer and UndefinedBehaviorSanitizer), the checks of the
# built DLL and the Windows tests, which load the real DLL under Wine in a
# 32-bit and in a 64-bit prefix, and the
# fuzz targets for a bounded time each; in between, the kit (build/dist) is
# made and checked, built twice from clean to show it is the same byte for
# byte, and signed with a throw-away certificate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
KMR_NEED_FUZZ=1 bash "$root/scripts/setup.sh"

echo "== native build and unit tests (ASan, UBSan)"
bash "$root/scripts/build.sh" native
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir "$build/native" -j"$(nproc)" --output-on-failure | tee -a "$summary"

echo "== cross build (the real KMRINS32.DLL)"
bash "$root/scripts/build.sh" win32
# The same Windows tests in a 32-bit prefix and in a 64-bit one, where the
# library runs under WoW64 (registry and file-system redirection).
for arch in win32 win64; do
    echo "== Wine tests in a $arch prefix"
    KMR_WINEARCH=$arch bash "$root/scripts/with-wine.sh" ctest --test-dir "$build/win32" --output-on-failure |
        tee -a "$summary"
done

echo "== the kit (build/dist)"
bash "$root/scripts/package.sh" --check | tee -a "$summary"
echo "== the kit built twice from clean, in two folders"
bash "$root/tests/kit/reproducible.sh" | tee -a "$summary"
echo "== the kit signed (a throw-away certificate)"
bash "$root/tests/kit/sign.sh" | tee -a "$summary"

echo "== fuzz targets (bounded time each)"
bash "$root/scripts/fuzz.sh" | tee -a "$summary"

# Every step above stops the run on a failure, so reaching here means all passed.
tests=$(sed -nE 's/.*tests passed, 0 tests failed out of ([0-9]+).*/\1/p' "$summary" | awk '{n += $1} END {print n + 0}')
fuzzers=$(grep -c '^fuzz: .* ran clean' "$summary" || true)
kits=$(grep -cE '^(kit|reproducible|signing): all [0-9]* checks passed' "$summary" || true)
echo "all: $((tests + fuzzers + kits)) passed, 0 failed"

#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests on the simulated Windows
# (under AddressSanitizer and UndefinedBehaviorSanitizer), the checks of the
# built DLL and the Windows tests, which load the real DLL under Wine, each in
# a fresh 32-bit and a fresh 64-bit prefix of its own (scripts/wine-tests.sh),
# then the fuzz targets for a bounded time each (scripts/fuzz.sh); beside them,
# the kit (build/dist) is made and checked, built once more from clean to show
# it is the same byte for byte, and signed with a throw-away certificate.
# The three trees build at once, then the steps run side by side; each step's
# output is shown whole, in a fixed order, once all have finished. A failure
# fails the run, after every step has finished.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
# Everything that any step needs, installed now: the steps below run at the
# same time and must not install at once.
KMR_NEED_FUZZ=1 KMR_NEED_KIT=1 bash "$root/scripts/setup.sh" || exit 1
# The Wine that setup chose, for every step (none makes a second probe).
. "$root/scripts/wine-env.sh"
kmr_wine_use || exit 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
steps=$(mktemp -d "${TMPDIR:-/tmp}/kmr-test.XXXXXX")
trap 'rm -rf "$steps"' EXIT

# step NAME COMMAND...: runs COMMAND in the background; its output goes to
# NAME.log, its exit code to NAME.rc, the seconds it took to NAME.time.
step() {
    local name=$1
    shift
    (
        rc=0 begin=$(date +%s)
        "$@" >"$steps/$name.log" 2>&1 || rc=$?
        echo $(($(date +%s) - begin)) >"$steps/$name.time"
        echo $rc >"$steps/$name.rc"
    ) &
}
native_tests() {
    bash "$root/scripts/build.sh" native &&
        ctest --test-dir "$build/native" -j"$(nproc)" --output-on-failure
}
# The kit first, then the steps that compare and sign it, side by side.
kit_tests() {
    step kit bash "$root/scripts/package.sh" --check
    wait
    step reproducible bash "$root/tests/kit/reproducible.sh" "$build/dist"
    step signing bash "$root/tests/kit/sign.sh"
    wait
}

# The fuzz targets run once the Wine tests are done, so that they do not take
# the cores that the Wine tests' processes share.
wine_then_fuzz() {
    if [ "$(cat "$steps/cross.rc")" = 0 ]; then
        step wine bash "$root/scripts/wine-tests.sh" win32 win64
        wait
    fi
    if [ "$(cat "$steps/fuzz_build.rc")" = 0 ]; then
        step fuzz bash "$root/scripts/fuzz.sh"
        wait
    fi
}

echo "== builds (native, cross, fuzz), then the tests, side by side"
start=$(date +%s)
step native native_tests
step fuzz_build bash "$root/scripts/fuzz.sh" --build
step cross bash "$root/scripts/build.sh" win32
wait
[ "$(cat "$steps/cross.rc")" != 0 ] || step kits kit_tests
step wine_fuzz wine_then_fuzz
wait

# Each step's output, in order, and what it counted: every ctest run, fuzz
# target and kit script; a step that failed without saying which test did
# counts as one failure.
count() {
    awk '
        match($0, /[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+/) {
            split(substr($0, RSTART, RLENGTH), f, " "); passed += f[9] - f[4]; failed += f[4] }
        /^fuzz: .* ran clean/ { passed++ }
        /^fuzz: .* FOUND A FAULT/ { failed++ }
        /^(kit|reproducible|signing): all [0-9]* checks passed/ { passed++ }
        /^(kit|reproducible|signing): checks FAILED/ { failed++ }
        END { print passed + 0, failed + 0 }' "$1"
}
titles=(
    "cross|the cross build (the real KMRINS32.DLL)"
    "fuzz_build|the fuzz targets' build"
    "native|native build and unit tests (ASan, UBSan)"
    "wine|Wine tests, each in a fresh win32 and a fresh win64 prefix"
    "kit|the kit (build/dist)"
    "reproducible|the kit built once more from clean, in another folder, by another user"
    "signing|the kit signed (a throw-away certificate)"
    "fuzz|fuzz targets (bounded time each, all at once)"
)
passed=0 failed=0 failed_steps=()
for entry in "${titles[@]}"; do
    name=${entry%%|*}
    [ -f "$steps/$name.rc" ] || continue
    echo "== ${entry#*|} ($(cat "$steps/$name.time") s)"
    cat "$steps/$name.log"
    read -r step_passed step_failed <<<"$(count "$steps/$name.log")"
    if [ "$(cat "$steps/$name.rc")" != 0 ]; then
        failed_steps+=("$name")
        [ "$step_failed" -gt 0 ] || step_failed=1
    fi
    passed=$((passed + step_passed)) failed=$((failed + step_failed))
done
echo "== took $(($(date +%s) - start)) s after setup"
echo "$KMR_WINE_LINE"
if [ ${#failed_steps[@]} -gt 0 ]; then
    echo "FAILED steps: ${failed_steps[*]}"
    echo "all: $passed passed, $failed failed"
    exit 1
fi
echo "all: $passed passed, 0 failed"

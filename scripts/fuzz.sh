#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs them all
# at once, each for a bounded time from its seed corpus (tests/fuzz/corpus/NAME).
# A finding fails the run and leaves its input in build/fuzz/findings.
# KMR_FUZZ_SECONDS sets the time per target (default 25). fuzz.sh --build
# only builds them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
KMR_NEED_FUZZ=1 bash "$root/scripts/setup.sh"
seconds=${KMR_FUZZ_SECONDS:-25}
out="$build/fuzz"
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKMR_SANITIZE=ON -DKMR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target fuzz_all -j"$(nproc)" >/dev/null
[ "${1:-}" != --build ] || exit 0
mkdir -p "$out/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every target at once, each for the same time; the results in the targets' order.
targets=()
for target in "$out"/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $out" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kmr-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
    name=$(basename "$target")
    mkdir "$work/$name"
    [ -d "$root/tests/fuzz/corpus/$name" ] && cp "$root/tests/fuzz/corpus/$name"/* "$work/$name"/ 2>/dev/null || true
    (
        rc=0
        "$target" "$work/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$out/findings/$name-" -print_final_stats=0 >"$out/$name.log" 2>&1 || rc=$?
        echo $rc >"$work/$name.rc"
    ) &
done
wait
status=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    if [ "$(cat "$work/$name.rc")" = 0 ]; then
        echo "fuzz: $name ran clean for ${seconds}s ($(grep -o 'Done [0-9]* runs' "$out/$name.log" | tail -1 | grep -o '[0-9]*') runs)"
    else
        echo "fuzz: $name FOUND A FAULT; input in $out/findings, log in $out/$name.log"
        tail -40 "$out/$name.log"
        status=1
    fi
done
exit $status

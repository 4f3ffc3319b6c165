#!/usr/bin/env bash
# Runs every test that ctest lists in the cross tree (build/win32) under Wine,
# each run in a fresh prefix of its own (scripts/with-wine.sh), once in a
# 32-bit and once in a 64-bit prefix, several at a time. A test added to the
# tree (a tests/wine/test_*.cpp, a test in cmake/msi.cmake) is run with no
# change here. Each run's ctest output is printed in the tests' order, a
# failing one's with the test's own output; the exit code is 1 when any failed.
#   wine-tests.sh [-R REGEX] [ARCH...]
#     -R REGEX                only the tests whose names match (as ctest -R)
#     ARCH                    the prefixes' kinds (default: win32 win64)
#   KMR_JOBS                  runs at a time (default: the number of cores)
#   KMR_DEADLINE              a time (seconds since 1970) by which every run
#                             has ended: a run still going then is stopped, one
#                             not started yet is not started; both fail
# A line is printed as each run ends, so that a run stopped from outside still
# shows how far it got.
# The Wine is the one scripts/wine-env.sh chooses (KMR_WINE); where this kernel
# runs no 32-bit program, every run happens inside one test machine
# (scripts/vm-run.sh), with as many processors as this machine has.
# The runs that took longest last time start first (their times are kept in
# build/win32/wine-test-times), so that a long one does not start last.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
tree=$build/win32

if [ "${1:-}" = --one ]; then
    # One run: --one OUT INDEX ARCH NAME. ctest's -R is a regular expression,
    # so the name is matched whole and literally.
    out=$2 index=$3 arch=$4 name=$5
    pattern=$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
    start=$(date +%s)
    limit=() rc=0
    if [ -n "${KMR_DEADLINE:-}" ]; then
        left=$((KMR_DEADLINE - start))
        limit=(timeout -k 20 "$left")
        [ "$left" -gt 0 ] || rc=not-started
    fi
    if [ "$rc" = 0 ]; then
        "${limit[@]}" env KMR_WINEARCH="$arch" bash "$root/scripts/with-wine.sh" \
            ctest --test-dir "$tree" -R "^$pattern\$" --output-on-failure </dev/null >"$out/$index.log" 2>&1 || rc=$?
    fi
    took=$(($(date +%s) - start))
    case "$rc" in
    0) said=passed ;;
    not-started) said="FAILED: not started, the time for the Wine tests (KMR_DEADLINE) had run out" ;;
    124 | 137) said="FAILED: stopped, the time for the Wine tests (KMR_DEADLINE) ran out" ;;
    *) said="FAILED (exit code $rc)" ;;
    esac
    [ "$rc" = 0 ] || echo "wine-tests: $said" >>"$out/$index.log"
    echo "$rc" >"$out/$index.rc"
    echo "$took" >"$out/$index.time"
    echo "wine-tests: $name ($arch) ${said%%:*} after $took s"
    exit 0
fi

. "$root/scripts/wine-env.sh"
kmr_wine_use || exit 1
if [ "$KMR_WINE_KIND" = vm ]; then
    echo "$KMR_WINE_LINE"
    exec bash "$root/scripts/vm-run.sh" bash "$0" "$@"
fi
# Inside the test machine, ctest's own logs (Testing/), which every run
# rewrites at once, stay on the machine: over the host's shared folder their
# writes and renames race ("Cannot create log file: LastTest.log").
if [ -n "${KMR_IN_VM:-}" ]; then
    mkdir -p "$tree/Testing" && mount -t tmpfs tmpfs "$tree/Testing"
fi
select=()
if [ "${1:-}" = -R ]; then
    select=(-R "${2:?wine-tests: -R needs a regular expression}")
    shift 2
fi
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(win32 win64)
jobs=${KMR_JOBS:-$(nproc)}
mapfile -t names < <(ctest --test-dir "$tree" -N "${select[@]}" | sed -nE 's/^ +Test +#[0-9]+: (.+)$/\1/p')
if [ ${#names[@]} = 0 ]; then
    echo "wine-tests: ctest lists no test in $tree (build it: scripts/build.sh win32)" >&2
    exit 1
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/kmr-wine-tests.XXXXXX")
trap 'rm -rf "$out"' EXIT
# Each kind of prefix is booted once for all the runs; each run copies it.
export KMR_WINE_TEMPLATES=$out/prefixes

# The runs, "INDEX<TAB>ARCH<TAB>NAME", in the tests' order, each test in every kind.
runs=()
for name in "${names[@]}"; do
    for arch in "${archs[@]}"; do runs+=("${#runs[@]}"$'\t'"$arch"$'\t'"$name"); done
done
# Longest first, by the time a run took last time; a run not timed yet (a
# new test, a fresh tree) by its test's TIMEOUT, which is far longer than any
# run takes: first of all, the longest allowed first.
times=$tree/wine-test-times
touch "$times"
timeouts=$tree/wine-test-timeouts
sed -nE 's/^set_tests_properties\(([^ ]+) PROPERTIES .*TIMEOUT "([0-9]+)[."].*/\1\t\2/p' "$tree/CTestTestfile.cmake" >"$timeouts"
printf '%s\n' "${runs[@]}" |
    awk -F '\t' -v times="$times" -v timeouts="$timeouts" '
        BEGIN {
            while ((getline line < times) > 0) { split(line, f, "\t"); took[f[2] "\t" f[3]] = f[1] }
            while ((getline line < timeouts) > 0) { split(line, f, "\t"); allowed[f[1]] = f[2] }
        }
        { key = $2 "\t" $3; printf "%s\t%s\n", (key in took ? took[key] : 100000 + allowed[$3]), $0 }' |
    sort -t $'\t' -k1,1nr -k2,2n -s | cut -f2- |
    while IFS=$'\t' read -r index arch name; do printf '%s\0%s\0%s\0%s\0' "$out" "$index" "$arch" "$name"; done |
    xargs -0 -n 4 -P "$jobs" bash "$0" --one

failed=()
new_times=$(mktemp)
for run in "${runs[@]}"; do
    IFS=$'\t' read -r index arch name <<<"$run"
    echo "== $name in a $arch prefix"
    cat "$out/$index.log" 2>/dev/null
    rc=$(cat "$out/$index.rc" 2>/dev/null || echo "did not run")
    [ "$rc" = 0 ] || failed+=("$name ($arch): exit code $rc")
    printf '%s\t%s\t%s\n' "$(cat "$out/$index.time" 2>/dev/null || echo 0)" "$arch" "$name" >>"$new_times"
done
# The times of the tests not run this time stay as they were.
awk -F '\t' 'NR == FNR { ran[$2 "\t" $3] = 1; print; next } !(($2 "\t" $3) in ran)' "$new_times" "$times" >"$new_times.all"
mv "$new_times.all" "$times"
rm -f "$new_times"
if [ ${#failed[@]} -gt 0 ]; then
    echo "wine-tests: ${#failed[@]} of ${#runs[@]} runs FAILED:"
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
echo "wine-tests: all ${#runs[@]} runs passed, in ${archs[*]} prefixes"

#!/usr/bin/env bash
# Builds the native tree (logic and unit tests) and the cross tree (the real DLL,
# the stand-in installation library, the reference host and the Windows tests).
#   build.sh native   -> build/native
#   build.sh win32    -> build/win32 (KMRINS32.DLL)
#   build.sh win32 TARGET...   only those targets (and what they need)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
jobs=$(nproc)
# The compiler's output goes to a log beside the build; it is shown when the build fails.
quiet_build() {
    local log="$1/build.log" targets=()
    [ ${#only[@]} = 0 ] || targets=(--target "${only[@]}")
    if ! cmake --build "$1" -j"$jobs" "${targets[@]}" >"$log" 2>&1; then
        grep -E 'error|Error' "$log" | head -40
        tail -20 "$log"
        echo "build failed in $1 (full output in $log)" >&2
        exit 1
    fi
    grep -E 'warning:' "$log" | sort -u | head -20 || true
}
usage() { echo "usage: build.sh native|win32 [TARGET...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
tree=$1
shift
only=("$@")
case "$tree" in
native)
    cmake -S "$root" -B "$build/native" -DKMR_SANITIZE=ON >/dev/null
    quiet_build "$build/native" ;;
win32)
    # The test machine (see scripts/wine-env.sh) is about ten times slower.
    . "$root/scripts/wine-env.sh"
    [ -n "${KMR_WINE_KIND:-}" ] || kmr_wine_choose >/dev/null 2>&1 || true
    slowdown=1
    [ "${KMR_WINE_KIND:-}" != vm ] || slowdown=10
    cmake -S "$root" -B "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKMR_WINE_SLOWDOWN=$slowdown >/dev/null
    quiet_build "$build/win32" ;;
*) usage ;;
esac

#!/usr/bin/env bash
# Builds the native tree (logic and unit tests) and the cross tree (the real DLL,
# the stand-in installation library, the reference host and the Windows tests).
#   build.sh native [extra cmake args]   -> build/native
#   build.sh win32                        -> build/win32 (KMRINS32.DLL)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
case "$1" in
native)
    shift
    cmake -S "$root" -B "$root/build/native" -DKMR_SANITIZE=ON "$@" >/dev/null
    cmake --build "$root/build/native" -j"$jobs" ;;
win32)
    cmake -S "$root" -B "$root/build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/win32" -j"$jobs" ;;
*) echo "usage: build.sh native|win32" >&2; exit 2 ;;
esac

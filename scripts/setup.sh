#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing (Debian; run as root
# or with sudo available): cmake, g++, GoogleTest's source, the mingw-w64 i686
# compilers with win32 threads, NSIS (makensis, for the example setups),
# msitools and wixl (the Windows Installer packages), osslsigncode and openssl
# (signing the kit), and a Wine that runs 32-bit Windows programs here; for the
# kit (KMR_NEED_KIT=1) also llvm-dlltool, lld-link, clang, zip and unzip.
# The Wine is chosen first, in seconds (scripts/wine-env.sh), and said in one
# line: Debian's packaged Wine, with its 32-bit loader and wine64, where this
# kernel runs 32-bit programs; where it does not (or with KMR_WINE=vm), the same
# Wine inside a test machine that qemu emulates (qemu-system-x86, made once for
# the machine by scripts/vm-build.sh). Where neither can be had, setup stops at
# once, saying why, with exit code 3.
# KMR_NEED_WINE=0 leaves Wine out (a kit made without its checks runs none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
KMR_WINE_KIND=none
if [ "${KMR_NEED_WINE:-1}" = 1 ]; then
    if ! kmr_wine_choose; then
        echo "setup: $KMR_WINE_LINE" >&2
        exit 3
    fi
    echo "setup: $KMR_WINE_LINE"
fi

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v i686-w64-mingw32-g++-win32 >/dev/null || need+=(g++-mingw-w64-i686-win32)
command -v i686-w64-mingw32-objdump >/dev/null || need+=(binutils-mingw-w64-i686)
command -v makensis >/dev/null || need+=(nsis)
command -v wixl >/dev/null || need+=(wixl)
command -v msiinfo >/dev/null && command -v msibuild >/dev/null || need+=(msitools)
command -v osslsigncode >/dev/null || need+=(osslsigncode)
command -v openssl >/dev/null || need+=(openssl)
if [ "${KMR_NEED_FUZZ:-0}" = 1 ]; then
    command -v clang++ >/dev/null || need+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
fi
if [ "${KMR_NEED_KIT:-0}" = 1 ]; then
    command -v llvm-dlltool >/dev/null && command -v llvm-readobj >/dev/null || need+=(llvm)
    command -v lld-link >/dev/null || need+=(lld)
    command -v clang >/dev/null || need+=(clang)
    command -v zip >/dev/null || need+=(zip)
    command -v unzip >/dev/null || need+=(unzip)
fi
if [ "${KMR_NEED_BENCH:-0}" = 1 ]; then
    [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
fi
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
if [ "$KMR_WINE_KIND" = system ]; then
    wine_ok=1
    command -v wine >/dev/null || wine_ok=0
    dpkg -s wine32:i386 >/dev/null 2>&1 || wine_ok=0
    command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || wine_ok=0
    if [ "$wine_ok" = 0 ]; then
        $sudo dpkg --add-architecture i386
        need+=(wine wine32:i386 wine64)
    fi
elif [ "$KMR_WINE_KIND" = vm ]; then
    # What the test machine needs here: qemu, and to make it once, debootstrap
    # and mkfs.ext4.
    command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
    if ! kmr_vm_built; then
        command -v debootstrap >/dev/null || need+=(debootstrap)
        command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
    fi
fi
if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ "$KMR_WINE_KIND" = vm ] && ! kmr_vm_built; then
    bash "$root/scripts/vm-build.sh"
fi

#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing (Debian; run as root
# or with sudo available): cmake, g++, GoogleTest's source, the mingw-w64 i686
# compilers with win32 threads, NSIS (makensis, for the example setups),
# msitools and wixl (the Windows Installer packages), osslsigncode and openssl
# (signing the kit), and Wine with 32-bit support and its 64-bit loader (the
# tests run in a win32 and a win64 prefix); for the kit (KMR_NEED_KIT=1) also
# llvm-dlltool, lld-link, clang, zip and unzip.
set -euo pipefail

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
wine_ok=1
command -v wine >/dev/null || wine_ok=0
dpkg -s wine32:i386 >/dev/null 2>&1 || wine_ok=0
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || wine_ok=0

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
if [ "$wine_ok" = 0 ]; then
    $sudo dpkg --add-architecture i386
    need+=(wine wine32:i386 wine64)
fi
if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

#!/usr/bin/env bash
# Runs a command with a private, freshly booted 32-bit Wine prefix in a temporary
# folder, keeps that prefix's wineserver up for the run, and stops only that one.
set -uo pipefail

export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kmr-wine.XXXXXX")
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p >/dev/null 2>&1 </dev/null   # stays up until cleanup stops it
wineboot --init >/dev/null 2>&1 </dev/null
"$@"

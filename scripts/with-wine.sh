#!/usr/bin/env bash
# Runs a command with a private, freshly booted Wine prefix in a temporary
# folder, keeps that prefix's wineserver up for the run, and stops only that one.
#   KMR_WINEARCH=win32 (default) or win64: the prefix's kind. In a win64 prefix
#   the 32-bit programs still start with `wine`, as under WoW64 on Windows;
#   the 64-bit loader is there for 64-bit programs (msiexec's client, say) and
#   its path is exported as KMR_WINE64.
# The Wine is the one scripts/wine-env.sh chooses (KMR_WINE): where this kernel
# runs no 32-bit program, the whole run happens inside the test machine
# (scripts/vm-run.sh), with the packaged Wine there, and its exit code is the
# command's.
#   KMR_WINE_TEMPLATES=DIR: a folder where the first run of each kind boots a
#   prefix once and every run then starts from a copy of it, as fresh as one
#   booted for it (wine-tests.sh sets it for its runs: booting costs most
#   where qemu emulates the machine).
# The prefix is gone when the command ends: a whole story (install, repair,
# uninstall) is one command. Its wineserver stays up until then, so
# `wineserver -w` inside the command never returns.
set -uo pipefail

if [ $# = 0 ]; then
    echo "usage: [KMR_WINE=system|vm] [KMR_WINEARCH=win32|win64] with-wine.sh COMMAND [ARGUMENT...]" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
kmr_wine_use || exit 2
if [ "$KMR_WINE_KIND" = vm ]; then
    exec bash "$here/vm-run.sh" bash "$here/with-wine.sh" "$@"
fi
arch=${KMR_WINEARCH:-win32}
case "$arch" in
win32 | win64) ;;
*) echo "with-wine.sh: KMR_WINEARCH must be win32 or win64, not $arch" >&2; exit 2 ;;
esac
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kmr-wine-$arch.XXXXXX")
export WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
boot=(wineboot)
if [ "$arch" = win64 ]; then
    if [ ! -x "$KMR_WINE64" ]; then
        echo "with-wine.sh: a win64 prefix needs Wine's 64-bit loader ($KMR_WINE64, Debian's wine64)" >&2
        exit 2
    fi
    boot=("$KMR_WINE64" wineboot)
fi
cleanup() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# A booted prefix of this kind, made once in KMR_WINE_TEMPLATES under a lock;
# its wineserver has ended, so its registry files are whole.
copy_template() {
    local template=$KMR_WINE_TEMPLATES/$arch
    (
        flock 9
        if [ ! -f "$template.done" ]; then
            rm -rf "$template" && mkdir -p "$template" &&
                WINEPREFIX=$template "${boot[@]}" --init >/dev/null 2>&1 </dev/null &&
                WINEPREFIX=$template wineserver -w >/dev/null 2>&1 </dev/null &&
                touch "$template.done"
        fi
    ) 9>"$KMR_WINE_TEMPLATES/$arch.lock"
    [ -f "$template.done" ] && cp -a "$template/." "$WINEPREFIX/"
}
if [ -n "${KMR_WINE_TEMPLATES:-}" ] && mkdir -p "$KMR_WINE_TEMPLATES" && copy_template; then
    wineserver -p >/dev/null 2>&1 </dev/null
    # The prefix's services start now, not inside the command: else they
    # would hold its output open (ctest waits for that to close).
    "${boot[@]}" >/dev/null 2>&1 </dev/null
else
    wineserver -p >/dev/null 2>&1 </dev/null   # stays up until cleanup stops it
    "${boot[@]}" --init >/dev/null 2>&1 </dev/null
fi
"$@"

#!/usr/bin/env bash
# The 64-bit (x64) example package in a 64-bit prefix, run silently by Wine's
# 64-bit msiexec in a fresh prefix (in a 32-bit prefix there is nothing to
# run): over the configuration that version 1 left at its uninstall, its
# 32-bit actions find and merge it, and the engine's registry is in the 32-bit
# view only.
#   test_x64.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
. "$(dirname "$0")/package_test.sh"
if [ "$WINEARCH" != win64 ]; then
    echo "msi packages ($WINEARCH prefix): the 64-bit package runs in a 64-bit prefix only"
    exit 0
fi
installed_versions 1
msi /x engine_setup_1.msi
check "set-up: version 1 uninstalls, its configuration stays (exit code $code)" \
    '[ "$code" = 0 ] && [ -z "$(uninstall_entries)" ] && [ "$(reg_value "Database Engine" CONFIGFILE01)" = "$target_win" ]'

echo "== the 64-bit package"
msi /i engine_setup_x64.msi
check "x64 package: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "x64 package: its 32-bit actions found and merged the earlier configuration" \
    'calls | grep -qxF "MergeCfg|$new_win|$target_win|$target_win|1|1|0009"'
check "x64 package: the engine's registry is in the 32-bit view only" \
    '[ "$(reg_value "Database Engine" CONFIGFILE01)" = "$target_win" ] &&
     ! "$KMR_WINE64" reg query "HKLM\\Software\\Velmora" >/dev/null 2>&1'
msi /x engine_setup_x64.msi
check "x64 package: uninstall, exit code 0 (got $code)" '[ "$code" = 0 ] && [ ! -e "$engine/KMRINST.DLL" ]'

finish

#!/usr/bin/env bash
# A failing install of version 3 of the example package over version 2 with a
# rollback record that the run did not write and temporary files with the
# adapter's names planted, run silently by Wine's msiexec in a fresh prefix of
# the test run's kind (WINEARCH): the run follows none of them and leaves them
# as they were.
#   test_planted.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
. "$(dirname "$0")/package_test.sh"
installed_versions 1 2
installed=$(snapshot)

echo "== planted"
# A rollback record that this run did not write, and temporary files with the
# adapter's names: a failing run must follow none of them.
temp=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
temp_unix=$(wine winepath -u "$temp" 2>/dev/null | tr -d '\r')
planted_key="HKLM\\Software\\KMRMSI\\Rollback\\$planted_id"
wine reg add "$planted_key" /v Armed /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add "$planted_key" /v File0Path /t REG_SZ /d 'C:\planted.txt' /f >/dev/null 2>&1
wine reg add "$planted_key" /v File0Exists /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add "$planted_key" /v File0Data /t REG_BINARY /d 504c414e544544 /f >/dev/null 2>&1
mkdir -p "$temp_unix/KMRMSI-$planted_id"
for file in "$temp_unix/KMRMSI-$planted_id/KMRINS32.DLL" "$temp_unix/KMRMSI-$planted_id/decisions.log" \
    "$temp_unix/KMRINS32.DLL" "$temp_unix/decisions.log" "$temp_unix/host.log"; do
    echo "PLANTED LINE $(basename "$file")" >"$file"
done
planted_files=$(cd "$temp_unix" && find . -path "*KMRMSI-$planted_id*" -o -name "*.log" -o -name KMRINS32.DLL | LC_ALL=C sort |
    xargs -r -d '\n' sha256sum 2>/dev/null)
planted_record=$(wine reg query "$planted_key" 2>/dev/null | tr -d '\r')
failing_planted() {
    msi /i engine_setup_3.msi "$@"
    check "planted: exit code 1603 (got $code)" '[ "$code" = 1603 ]'
    check "planted: HKLM\\Software\\Velmora and the files are byte-identical to before" '[ "$(snapshot)" = "$installed" ]'
}
failing_planted KMR_FAILWHENDEFERRED=1 KMR_DECISIONLOG=1
check "planted: the run used its own library and record" \
    'logged "KMRINS32: SubSystem: Velmora Database Engine (KMR) for Win32" && logged "KMRMSI: rollback: HKLM\\Software\\Velmora"'
check "planted: the planted record is untouched and was not acted on" \
    '[ "$(wine reg query "$planted_key" 2>/dev/null | tr -d "\r")" = "$planted_record" ] && [ ! -e "$drive/planted.txt" ]'
check "planted: the look-alike files are unchanged and none reached the log" \
    '[ "$(cd "$temp_unix" && find . -path "*KMRMSI-$planted_id*" -o -name "*.log" -o -name KMRINS32.DLL | LC_ALL=C sort |
         xargs -r -d "\n" sha256sum 2>/dev/null)" = "$planted_files" ] && ! logged "PLANTED LINE"'
wine reg delete 'HKLM\Software\KMRMSI' /f >/dev/null 2>&1
rm -rf "$temp_unix/KMRMSI-$planted_id" "$temp_unix/KMRINS32.DLL" "$temp_unix/decisions.log" "$temp_unix/host.log"

finish

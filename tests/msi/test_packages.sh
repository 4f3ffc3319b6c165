#!/usr/bin/env bash
# The example engine package (examples/msi, built by wixl in versions 1 to 3) run
# silently by Wine's msiexec in a fresh prefix of the test run's kind (WINEARCH;
# in a win64 prefix the 64-bit msiexec client starts it): a fresh install, an
# upgrade with the decision log, failing installs that must leave the registry
# and files byte-identical (a failed merge, a failure after f2 succeeded,
# refused values, a planted rollback record and
# look-alike temporary files), and an uninstall that leaves the shared
# configuration; in a win64 prefix also the 64-bit (x64) package. Checks read
# the exit code, the registry, the files, the stand-in's calls and the verbose log.
#   test_packages.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
reg_value() {  # KEY VALUE: the value's text, or <absent>
    wine reg query "HKLM\\Software\\Velmora\\$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -nE "s/^ +$2 +REG_[A-Z_]+ +(.*)$/\1/p" | grep . || echo "<absent>"
}
no_record_left() { ! wine reg query 'HKLM\Software\KMRMSI' >/dev/null 2>&1; }
no_private_folder_left() { [ -z "$(find "$drive" -name 'KMRMSI-*' ! -name "KMRMSI-$planted_id" 2>/dev/null)" ]; }
planted_id=00112233445566778899aabbccddeeff

echo "== a first install that fails at its end, on a clean machine"
msi /i engine_setup_1.msi KMR_FAILWHENDEFERRED=1
check "failed first install: exit code 1603 (got $code)" '[ "$code" = 1603 ]'
# What is left is the stand-in's own alias store beside the target, which the
# record does not cover (the real installation library keeps aliases in the
# configuration file); it goes before the next install.
check "failed first install: f2 had installed; the rollback removed the engine's keys and the merged file" \
    'logged "KMRINS32: SubSystem: Velmora Database Engine (KMR) for Win32" &&
     logged "KMRMSI: rollback: removed the key HKLM\Software\Velmora, which this install created" &&
     logged "KMRMSI: rollback: removed the file $target_win, which this install created" &&
     [ "$(snapshot | sed "s/^[0-9a-f]*  //")" = "$(printf "== HKLM\\Software\\Velmora\n(no key)\n== files\n./TELUX32.CFG.aliases")" ] &&
     no_record_left'
rm -f "$engine/TELUX32.CFG.aliases"

echo "== a fresh install"
# KMRINS32_LOG in msiexec's environment (Wine passes it on) must not draw the
# library's decision log out of the adapter's private folder.
export KMRINS32_LOG='C:\outside.log'
msi /i engine_setup_1.msi
check "fresh install: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "fresh install: CONFIGFILE01 names the merged file" '[ "$(reg_value "Database Engine" CONFIGFILE01)" = "$target_win" ]'
check "fresh install: DLLPATH is the engine directory, without a closing backslash" \
    '[ "$(reg_value "Database Engine" DLLPATH)" = "$engine_win" ]'
check "fresh install: RESOURCE and SaveConfig" \
    '[ "$(reg_value "Database Engine" RESOURCE)" = 0009 ] && [ "$(reg_value "Database Engine" SaveConfig)" = WIN31 ]'
check "fresh install: three language drivers" \
    '[ "$(reg_value RXW32 LOCALE_LIB3)" = "$engine_win\\GERMAN.RXL" ] && [ "$(reg_value RXW32 RXAPIPATH)" = "$engine_win" ]'
check "fresh install: the installation library merged the new file into the target" \
    'cmp -s "$engine/TELUX32.CFG" "$root/examples/nsis/files/TELUX32.CFG"'
check "fresh install: the calls, in order, and no earlier file to merge" \
    '[ "$(calls | cut -d"|" -f1 | tr "\n" " ")" = "IntlConfig MergeCfg FixMerge IncrementTELUXUseCount AddAlias AddAlias " ] &&
     calls | grep -qxF "MergeCfg|$new_win|***|$target_win|1|1|0009"'
check "fresh install: a plain and a server alias, the plain one's path formatted" \
    'calls | grep -qxF "AddAlias|$target_win|SAMPLES|STANDARD|PATH: $engine_win\\SAMPLES|1|0009" &&
     calls | grep -qxF "AddAlias|$target_win|ORDERS|KARMUDLO|PATH: ORDERS.GDB;SERVER NAME: ORDERSRV;USER NAME: SYSDBA|1|0009"'
check "fresh install: the log has locate's findings and f2's log line" \
    'logged "KMRMSI: locate: KMR_CFGDIR = $engine_win" && logged "KMRINS32: SubSystem: Velmora Database Engine (KMR) for Win32"'
check "fresh install: no decision log unless asked for" '! logged "KMRINS32 log:"'
check "fresh install: the record is committed away, the private folders are gone" \
    'logged "KMRMSI: commit: the rollback record" && no_record_left && no_private_folder_left'

echo "== an upgrade to version 2, with the decision log and a third alias"
# The alias name's brackets, escaped in the property, come through formatting
# and must reach the log as they are.
msi /i engine_setup_2.msi KMR_DECISIONLOG=1 'KMR_ALIAS3=plain^|[\[]A{1}[\]]^|C:\A^|STANDARD'
unset KMRINS32_LOG
check "upgrade: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "upgrade: locate found the first install's file, and it is merged with the new one" \
    'logged "KMRMSI: locate: KMR_OLDCFG = $target_win" && calls | grep -qxF "MergeCfg|$new_win|$target_win|$target_win|1|1|0009"'
uninstall_entries() {
    for view in 32 64; do
        wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view 2>/dev/null
    done | tr -d '\r' | sed -nE 's/^ +DisplayVersion +REG_SZ +//p' | sort -u | tr '\n' ' '
}
check "upgrade: version 2 replaced version 1 (major upgrade)" '[ "$(uninstall_entries)" = "2.0.0 " ]'
check "upgrade: the two aliases exist and are updated, the third is added" \
    '[ "$(calls | grep -c "^ModifyCfgValue|")" = 4 ] && calls | grep -qxF "AddAlias|$target_win|[A{1}]|STANDARD|PATH: C:\A|1|0009"'
check "upgrade: the decision log of every call, line by line, brackets and all" \
    'logged "KMRINS32 log: " && [ "$(grep -c "^KMRINS32 log: .*f1 returns 1" <<<"$log")" -ge 1 ] &&
     grep -q "^KMRINS32 log: .*f2 returns 1" <<<"$log" && [ "$(grep -c "^KMRINS32 log: .*f3 returns 0" <<<"$log")" = 3 ] &&
     grep -q "^KMRINS32 log: .*\[A{1}\]" <<<"$log" && logged "KMRMSI: added the alias [A{1}] (KMR_ALIAS3)"'
check "upgrade: no decision-log file, no record left, nothing written to KMRINS32_LOG" \
    'no_record_left && no_private_folder_left && [ ! -e "$drive/outside.log" ]'
installed=$(snapshot)

# Each failing install below is version 3 over version 2, and must leave the
# machine as it found it.
failing() {  # NAME MSIEXEC-ARGUMENTS...
    local name=$1
    shift
    msi /i engine_setup_3.msi "$@"
    check "$name: exit code 1603 (got $code)" '[ "$code" = 1603 ]'
    local now
    now=$(snapshot)
    check "$name: HKLM\\Software\\Velmora and the files are byte-identical to before" '[ "$now" = "$installed" ]' ||
        diff <(echo "$installed") <(echo "$now") | head -20
    check "$name: no record and no private folder left" 'no_record_left && no_private_folder_left'
}

echo "== failing installs"
# Wine hands the Unix environment to the custom actions (Windows does not), so
# the stand-in's answers can be chosen here in msiexec's environment.
export KMRSTUB_ANSWERS=MergeCfg=3
failing "failed merge"
unset KMRSTUB_ANSWERS
check "failed merge: the library's message reached the log, and the rollback put things back" \
    'logged "Could not merge KMR configuration files $new_win and $target_win into $target_win, error code 3." &&
     logged "KMRMSI: rollback: put back the value" && calls | grep -q "^MergeCfg|"'

failing "failure after f2 succeeded" KMR_FAILWHENDEFERRED=1
check "failure after f2 succeeded: f2 had installed, then the rollback put it back" \
    'logged "KMRINS32: SubSystem: Velmora Database Engine (KMR) for Win32" && logged "KMR_FAILWHENDEFERRED is set" &&
     logged "KMRMSI: rollback: HKLM\\Software\\Velmora and the configuration files are as they were"'

# Values that cannot reach the library whole are refused before any call. (cmd
# takes "^|" for "|"; quotes would reach msiexec mangled by start.)
long64=$(printf 'x%.0s' {1..64}) long256="C:\\$(printf 'y%.0s' {1..254})"
while IFS='#' read -r property value message; do
    failing "refused $property" "$property=$value"
    check "refused $property: the message names it, and nothing was called" \
        'logged "Could not install: the property $property $message" && [ -z "$(calls)" ]'
done <<EOF
KMR_RESOURCE#$long64#is longer than 63 characters.
KMR_OLDCFG#$long256#is longer than 255 characters.
KMR_CFGDIR#C:\\Кмр#holds a character that the ANSI code page cannot represent.
KMR_ALIAS2#server^|ORDERS^|ORDERS.GDB^|ORDERSRV^|SYSDBA^|EXTRA#is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER.
KMR_ALIAS1#plain^|$long256^|SAMPLES^|STANDARD#(its alias name) is longer than 236 characters.
EOF

export KMRSTUB_ANSWERS=AddAlias=1
failing "an alias that the library refuses"
unset KMRSTUB_ANSWERS
check "an alias that the library refuses: its message" \
    'logged "Could not add the alias SAMPLES (KMR_ALIAS1): the installation library refused it, or KMRINS32 could not hand it over (with KMR_DECISIONLOG=1 the log says which)."'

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

echo "== uninstall"
# Version 2 again first: under Wine the failed upgrades above took it away.
msi /i engine_setup_2.msi
check "reinstall: exit code 0 (got $code)" '[ "$code" = 0 ] && [ "$(uninstall_entries)" = "2.0.0 " ]'
installed=$(snapshot)
msi /x engine_setup_2.msi
check "uninstall: exit code 0 (got $code)" '[ "$code" = 0 ] && [ -z "$(uninstall_entries)" ]'
check "uninstall: the package's files are gone" '[ ! -e "$engine/KMRINST.DLL" ] && [ ! -e "$engine/SETUP/TELUX32.CFG" ]'
check "uninstall: the shared configuration stays: registry and configuration files as they were" \
    '[ "$(snapshot)" = "$installed" ] && cmp -s "$engine/TELUX32.CFG" "$root/examples/nsis/files/TELUX32.CFG"'
check "uninstall: and says so in the log" 'logged "KMRMSI: uninstall leaves the engine'"'"'s shared configuration in place"'
check "uninstall: nothing was called" '[ -z "$(calls)" ]'

if [ "$WINEARCH" = win64 ]; then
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
fi

echo "msi packages ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]

#!/usr/bin/env bash
# The example package on a clean machine, run silently by Wine's msiexec in a
# fresh prefix of the test run's kind (WINEARCH): a first install that fails at
# its end leaves nothing of the engine's; a fresh install gives the registry,
# the merged file, the stand-in's calls and the log that a package expects.
#   test_install.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
. "$(dirname "$0")/package_test.sh"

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

finish

#!/usr/bin/env bash
# An upgrade of the example package from version 1 to 2 with the decision log
# and a third alias, run silently by Wine's msiexec in a fresh prefix of the
# test run's kind (WINEARCH): the first install's file is found and merged, the
# major upgrade replaces version 1, every call's decision log reaches the
# installer's log, and nothing is left behind.
#   test_upgrade.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
. "$(dirname "$0")/package_test.sh"
installed_versions 1

echo "== an upgrade to version 2, with the decision log and a third alias"
# KMRINS32_LOG in msiexec's environment (Wine passes it on) must not draw the
# library's decision log out of the adapter's private folder.
export KMRINS32_LOG='C:\outside.log'
# The alias name's brackets, escaped in the property, come through formatting
# and must reach the log as they are.
msi /i engine_setup_2.msi KMR_DECISIONLOG=1 'KMR_ALIAS3=plain^|[\[]A{1}[\]]^|C:\A^|STANDARD'
unset KMRINS32_LOG
check "upgrade: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "upgrade: locate found the first install's file, and it is merged with the new one" \
    'logged "KMRMSI: locate: KMR_OLDCFG = $target_win" && calls | grep -qxF "MergeCfg|$new_win|$target_win|$target_win|1|1|0009"'
check "upgrade: version 2 replaced version 1 (major upgrade)" '[ "$(uninstall_entries)" = "2.0.0 " ]'
check "upgrade: the two aliases exist and are updated, the third is added" \
    '[ "$(calls | grep -c "^ModifyCfgValue|")" = 4 ] && calls | grep -qxF "AddAlias|$target_win|[A{1}]|STANDARD|PATH: C:\A|1|0009"'
check "upgrade: the decision log of every call, line by line, brackets and all" \
    'logged "KMRINS32 log: " && [ "$(grep -c "^KMRINS32 log: .*f1 returns 1" <<<"$log")" -ge 1 ] &&
     grep -q "^KMRINS32 log: .*f2 returns 1" <<<"$log" && [ "$(grep -c "^KMRINS32 log: .*f3 returns 0" <<<"$log")" = 3 ] &&
     grep -q "^KMRINS32 log: .*\[A{1}\]" <<<"$log" && logged "KMRMSI: added the alias [A{1}] (KMR_ALIAS3)"'
check "upgrade: no decision-log file, no record left, nothing written to KMRINS32_LOG" \
    'no_record_left && no_private_folder_left && [ ! -e "$drive/outside.log" ]'

finish

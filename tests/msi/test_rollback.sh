#!/usr/bin/env bash
# Failing installs of version 3 of the example package over version 2, run
# silently by Wine's msiexec in a fresh prefix of the test run's kind
# (WINEARCH): a failed merge, a failure after f2 succeeded, values refused
# before any call and an alias that the library refuses each leave the registry
# and the files byte-identical, and no record or private folder behind.
#   test_rollback.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
. "$(dirname "$0")/package_test.sh"
installed_versions 1 2
installed=$(snapshot)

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

finish

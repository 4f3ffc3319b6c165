#!/usr/bin/env bash
# Checks the built KMRMSI.DLL (its entry points, that it imports only DLLs of
# every Windows and msi.dll, that it carries the KMRINS32.DLL of this build
# byte for byte) and the example package that wixl built (the custom actions'
# types and places in the sequence, after wixl_finish.sh).
#   check_built.sh KMRMSI.DLL KMRINS32.DLL PACKAGE.msi
set -u
adapter=$1 library=$2 package=$3
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

dump=$(i686-w64-mingw32-objdump -p "$adapter")
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF; next} t{t=0}' <<<"$dump" | sort | tr '\n' ' ')
check "KMRMSI.DLL exports the seven actions, undecorated" \
    '[ "$exports" = "KmrAddAliases KmrFailWhenDeferred KmrInstall KmrInstallCommit KmrInstallRollback KmrLocate KmrSchedule " ]'
imports=$(grep -E '^\s*DLL Name:' <<<"$dump" | awk '{print toupper($3)}' | sort -u | tr '\n' ' ')
check "KMRMSI.DLL imports only KERNEL32, ADVAPI32, MSI and msvcrt ($imports)" \
    '[ "$imports" = "ADVAPI32.DLL KERNEL32.DLL MSI.DLL MSVCRT.DLL " ]'
check "KMRMSI.DLL is a 32-bit PE" 'grep -q "file format pei-i386" <<<"$dump"'
check "KMRMSI.DLL carries this build's KMRINS32.DLL whole" \
    'perl -e "local \$/; open A, q{<:raw}, \$ARGV[0] or die; open B, q{<:raw}, \$ARGV[1] or die;
              exit(index(scalar <B>, scalar <A>) >= 0 ? 0 : 1)" "$library" "$adapter"'

actions=$(msiinfo export "$package" CustomAction | tr -d '\r')
type_of() { awk -F'\t' -v a="$1" '$1 == a {print $2}' <<<"$actions"; }
# 1 (DLL in the Binary table) + 1024 (deferred) + 2048 (no impersonation), + 256 rollback, + 512 commit.
for row in KmrLocate:1 KmrSchedule:1 KmrInstall:3073 KmrAddAliases:3073 KmrFailWhenDeferred:3073 \
    KmrInstallRollback:3329 KmrInstallCommit:3585; do
    action=${row%%:*} want=${row#*:}
    got=$(type_of "$action")
    # Immediate actions may carry the no-impersonation bit, which means nothing for them.
    check "$action has the type $want (got $got)" '[ "$got" = "$want" ] || { [ "$want" = 1 ] && [ "$got" = 2049 ]; }'
done
from_binary=$(awk -F'\t' '$3 == "KmrMsiDll" && $4 == $1 {print $1}' <<<"$actions" | sort | tr '\n' ' ')
check "each action calls its entry point of the Binary row KmrMsiDll" '[ "$from_binary" = "$exports" ]'
sequence=$(msiinfo export "$package" InstallExecuteSequence | tr -d '\r')
at() { awk -F'\t' -v a="$1" '$1 == a {print $3}' <<<"$sequence"; }
check "the deferred chain runs after InstallFiles: rollback, install, aliases, commit" \
    '[ "$(at InstallFiles)" -lt "$(at KmrSchedule)" ] && [ "$(at KmrSchedule)" -lt "$(at KmrInstallRollback)" ] &&
     [ "$(at KmrInstallRollback)" -lt "$(at KmrInstall)" ] && [ "$(at KmrInstall)" -lt "$(at KmrAddAliases)" ] &&
     [ "$(at KmrAddAliases)" -lt "$(at KmrInstallCommit)" ] && [ "$(at KmrFailWhenDeferred)" -lt "$(at InstallFinalize)" ]'
check "locate runs before CostFinalize in both sequences" \
    '[ "$(at KmrLocate)" -lt "$(at CostFinalize)" ] &&
     msiinfo export "$package" InstallUISequence | tr -d "\r" | awk -F"\t" "\$1 == \"KmrLocate\" && \$3 < 1000 {f=1} END {exit !f}"'
check "RemoveExistingProducts runs inside the install's transaction" \
    '[ "$(at RemoveExistingProducts)" -gt "$(at InstallInitialize)" ] && [ "$(at RemoveExistingProducts)" -lt "$(at InstallFiles)" ]'
exit $fail

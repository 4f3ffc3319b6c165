#!/usr/bin/env bash
# Checks the built KMRMSI.DLL (its entry points, that it imports only DLLs of
# every Windows and msi.dll, that it carries the KMRINS32.DLL of this build
# byte for byte) and the example package that wixl built (the custom actions'
# types and places in the sequence, after wixl_finish.sh; the engine's shared
# files as docs/msi.md lists them), and that the example of the 1.2 kit still
# builds with today's include files, with the engine's files its own.
#   check_built.sh KMRMSI.DLL KMRINS32.DLL PACKAGE.msi PACKAGE-1.2.msi
set -u
adapter=$1 library=$2 package=$3 package_1_2=$4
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

# The engine's shared files: each row of the table in docs/msi.md, a component
# of that GUID holding that file as its key path, 32-bit with SharedDllRefCount
# (8) set, in the package.
components=$(msiinfo export "$package" Component | tr -d '\r')
files=$(msiinfo export "$package" File | tr -d '\r')
documented=$(sed -nE 's/^\| `(KmrEngine[A-Za-z]+)` \| `(\{[0-9A-F-]+\})` \| `([A-Z.]+)` \| `([A-Za-z]+)` \|$/\1 \2 \3 \4/p' \
    "$(dirname "$0")/../../docs/msi.md")
check "docs/msi.md lists four shared files" '[ "$(wc -l <<<"$documented")" = 4 ]'
while read -r component guid name file; do
    check "$component: $guid, attributes 8, key path $file ($name)" \
        'grep -qP "^$component\t\Q$guid\E\t[A-Za-z_.]+\t8\t\t$file\$" <<<"$components" &&
         grep -qP "^$file\t$component\t$name\t" <<<"$files"'
done <<<"$documented"
check "the installation library is the File KmrInstDll of the group" \
    'grep -qP "^KmrInstDll\tKmrEngineInstLib\tKMRINST.DLL\t" <<<"$files"'

check "the 1.2 example builds with these include files: its own KmrInstDll, none of the group" \
    'msiinfo export "$package_1_2" File | grep -qP "^KmrInstDll\tEngineFiles\t" &&
     ! msiinfo export "$package_1_2" Component | grep -q "^KmrEngine"'
exit $fail

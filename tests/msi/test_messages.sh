#!/usr/bin/env bash
# What the person installing is told when the example package fails, run by
# Wine's msiexec in a fresh prefix of the test run's kind (WINEARCH): for each
# kind of failure the installer's error (the box at full UI, a line of the
# verbose log) says what failed, whether the computer was put back (a refusal
# by an immediate action changes nothing, a failure in a deferred action is
# rolled back) and holds neither a property's name nor the library's text;
# those stay in the log, on the adapter's marked line. The stand-in's answers
# come from the property KMR_STANDIN_ANSWERS, which reaches the deferred
# actions; with another installation library in its place it is not used.
#   test_messages.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
mkdir -p "$drive/pkg" "$drive/users/Public/evil" "$drive/users/Public/bin"
cp engine_setup_1.msi "$drive/pkg/"
# A package without the installation library's File row.
cp engine_setup_1.msi "$drive/pkg/no_library.msi"
msibuild "$drive/pkg/no_library.msi" -q "DELETE FROM File WHERE File='KmrInstDll'" &&
    msibuild "$drive/pkg/no_library.msi" -q "UPDATE Component SET KeyPath='EnglishRxl' WHERE Component='EngineFiles'" ||
    echo "msibuild failed: no_library.msi"
# A package whose installation library is gone when KmrInstall runs: a deferred
# action between InstallFiles and KmrInstall deletes it.
cp engine_setup_1.msi "$drive/pkg/library_gone.msi"
msibuild "$drive/pkg/library_gone.msi" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('KmrTestDelete', 3106, 'TARGETDIR', 'cmd.exe /c del \"[INSTALLDIR]KMRINST.DLL\"')" &&
    msibuild "$drive/pkg/library_gone.msi" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('KmrTestDelete', '', 4050)" ||
    echo "msibuild failed: library_gone.msi"
# A package that lets a folder of code through the check.
cp engine_setup_1.msi "$drive/pkg/allow_code.msi"
msibuild "$drive/pkg/allow_code.msi" -q "INSERT INTO Property (Property, Value) VALUES ('KMR_ALLOWWRITABLE', 'KMR_LIBDIR')" ||
    echo "msibuild failed: allow_code.msi"
echo "[planted]" >"$drive/users/Public/bin/WYMER.CFG"
log_code_page=WINDOWS-1252
nothing='Nothing on this computer was changed.'
undone='undoes everything that this installation changed'

# KIND#PACKAGE#ENVIRONMENT#ARGUMENTS#WHAT THE BOX SAYS FAILED#PUT BACK (nothing, undone)#THE LOG'S MARKED LINE
while IFS='#' read -r kind package environment arguments says put_back detail; do
    msi_before=""
    [ -z "$environment" ] || export "${environment?}"
    # shellcheck disable=SC2086 # no argument or one
    msi_from 'C:\' /i "C:\\pkg\\$package.msi" $arguments
    [ -z "$environment" ] || unset "${environment%%=*}"
    box=$(grep -F -- "$says" <<<"$log" | grep -v '^KMRMSI: ' | head -1)
    if [ "$put_back" = nothing ]; then want=$nothing other=$undone; else want=$undone other=$nothing; fi
    check "$kind: exit code 1603 (got $code), the box says what failed and that $put_back" \
        '[ "$code" = 1603 ] && [ -n "$box" ] && grep -qF -- "$want" <<<"$box" && ! grep -qF -- "$other" <<<"$box"'
    check "$kind: the box names no property and holds no text of the library" \
        '! grep -qE "KMR_[A-Z]|Could not|error code" <<<"${box//KMR_FAILWHENDEFERRED=1/}"'
    check "$kind: the log's marked line has the detail" 'logged "KMRMSI: !! $detail"'
done <<EOF
refused value#engine_setup_1##KMR_CFGDIR=C:\\Кмр#cannot use a folder, a file name or another setting#nothing#Could not install: the property KMR_CFGDIR holds a character that the ANSI code page cannot represent.
a file the package lacks#no_library###This setup package is incomplete#nothing#Could not install: the package has no file KmrInstDll
unsafe path given#engine_setup_1#KMRMSI_CHECK_UNDER_WINE=1#KMR_OLDCFG=C:\\users\\Public\\bin\\WYMER.CFG#can be changed by users who are not administrators#nothing#Could not install: KMR_OLDCFG (C:\\users\\Public\\bin\\WYMER.CFG) can be changed
override of a code folder#allow_code###runs programs with the rights of the system#nothing#Could not install: the package lists KMR_LIBDIR in KMR_ALLOWWRITABLE
unsafe engine folder#engine_setup_1#KMRMSI_CHECK_UNDER_WINE=1#INSTALLDIR=C:\\users\\Public\\evil\\#can be changed by users who are not administrators#undone#Could not install: KMR_LIBDIR (C:\\users\\Public\\evil) can be changed
failed merge#engine_setup_1##KMR_STANDIN_ANSWERS=MergeCfg=3#could not install the database engine's configuration#undone#Could not merge KMR configuration file
failed fix#engine_setup_1##KMR_STANDIN_ANSWERS=FixMerge=1#could not install the database engine's configuration#undone#Could not fix KMR configuration file
library without an operation#engine_setup_1##KMR_STANDIN_MISSING=FixMerge#This setup package is incomplete#undone#Could not locate function within KMR installation library.
library gone before the install#library_gone###This setup package is incomplete#undone#Could not load the library
alias refused#engine_setup_1##KMR_STANDIN_ANSWERS=AddAlias=7#could not add a database alias#undone#Could not add the alias SAMPLES (KMR_ALIAS1): the installation library refused it
failure on purpose#engine_setup_1##KMR_FAILWHENDEFERRED=1#stopped on purpose#undone#KMR_FAILWHENDEFERRED is set
EOF

echo "== the stand-in's choices as properties"
stand_in_log="$drive/standin.log"
msi_from 'C:\' /i 'C:\pkg\engine_setup_1.msi' 'KMR_STANDIN_LOG=C:\standin.log'
check "KMR_STANDIN_LOG: exit code 0 (got $code), f2's and f3's calls logged there, not where the environment says" \
    '[ "$code" = 0 ] && grep -q "^MergeCfg|" "$stand_in_log" && [ "$(grep -c "^AddAlias|" "$stand_in_log")" = 2 ] &&
     [ -z "$(calls)" ] && logged "KMRMSI: stand-in: KMRSTUB_LOG = C:\standin.log (from KMR_STANDIN_LOG)"'
rm -f "$stand_in_log"
msi_from 'C:\' /x 'C:\pkg\engine_setup_1.msi' KMR_STANDIN_ANSWERS=MergeCfg=3
check "an uninstall schedules nothing, so no choice goes anywhere (exit code 0, got $code)" \
    '[ "$code" = 0 ] && ! logged "stand-in"'
# A choice of 1,023 characters reaches the stand-in whole; one of 1,024 is not passed.
answers_at_limit="MergeCfg=3,$(printf 'x%.0s' {1..1012})"
msi_from 'C:\' /i 'C:\pkg\engine_setup_1.msi' "KMR_STANDIN_ANSWERS=$answers_at_limit"
check "1,023 characters: the stand-in took the answer (exit code 1603, got $code)" \
    '[ "$code" = 1603 ] && logged "error code 3." && logged "KMRMSI: stand-in: KMRSTUB_ANSWERS = MergeCfg=3,xxx"'
msi_from 'C:\' /i 'C:\pkg\engine_setup_1.msi' "KMR_STANDIN_ANSWERS=${answers_at_limit}x"
check "1,024 characters: not passed, and the log says so (exit code 0, got $code)" \
    '[ "$code" = 0 ] && logged "KMRMSI: !! KMR_STANDIN_ANSWERS is longer than 1023 characters or holds 0x7F" &&
     ! logged "KMRMSI: stand-in: KMRSTUB_ANSWERS"'
msi_from 'C:\' /x 'C:\pkg\engine_setup_1.msi'

# Another installation library in the stand-in's place (one without its
# version resource, whose MergeCfg answers 0), copied over it by a deferred
# action between InstallFiles and KmrInstall: the stand-in's answer must not
# reach it.
mkdir -p "$drive/other"
cp dependency/beside/KMRINST.DLL dependency/beside/KMRDEP.DLL "$drive/other/"
cp engine_setup_1.msi "$drive/pkg/other_library.msi"
msibuild "$drive/pkg/other_library.msi" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('KmrTestSwap', 3106, 'TARGETDIR', 'cmd.exe /c copy /y C:\\other\\*.DLL \"[INSTALLDIR]\"')" &&
    msibuild "$drive/pkg/other_library.msi" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('KmrTestSwap', '', 4050)" ||
    echo "msibuild failed: other_library.msi"
msi_from 'C:\' /i 'C:\pkg\other_library.msi' KMR_STANDIN_ANSWERS=MergeCfg=3
check "another library: exit code 0 (got $code), the answer not set, and the log says why" \
    '[ "$code" = 0 ] && cmp -s "$engine/KMRINST.DLL" dependency/beside/KMRINST.DLL &&
     logged "KMRMSI: !! KMR_STANDIN_ANSWERS is set and not used: the installation library $engine_win\KMRINST.DLL is not the kit" &&
     ! logged "KMRMSI: stand-in: KMRSTUB_ANSWERS"'

msi_from 'C:\' /x 'C:\pkg\other_library.msi'

echo "== another installation of the engine running"
# The NSIS setup holds the machine-wide install lock while its stand-in sleeps
# in MergeCfg (8 s, stretched as the test's time limit is in the slower test
# machine, where msiexec takes longer to reach f2); the package's f2 gives up
# on the lock after 200 ms.
rm -f "$drive/inside.txt"
KMRSTUB_SLEEP=MergeCfg=$((8000 * ${KMR_WINE_SLOWDOWN:-1})) KMRSTUB_INSIDE='C:\inside.txt' wine engine_setup_u.exe /S </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq $((300 * ${KMR_WINE_SLOWDOWN:-1}))); do [ -s "$drive/inside.txt" ] && break; sleep 0.1; done
KMRINS32_TEST_LOCK_WAIT_MS=200 msi_from 'C:\' /i 'C:\pkg\engine_setup_1.msi'
wait "$holder"
box=$(grep -F -- "Another installation of the Velmora Database Engine is running" <<<"$log" | grep -v '^KMRMSI: ' | head -1)
check "busy: exit code 1603 (got $code), the box says to wait and that the computer is put back" \
    '[ -s "$drive/inside.txt" ] && [ "$code" = 1603 ] && grep -qF -- "Wait until it has ended" <<<"$box" &&
     grep -qF -- "$undone" <<<"$box" && logged "KMRMSI: !! Could not install: another installation of the engine is running."'

echo "msi messages ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]

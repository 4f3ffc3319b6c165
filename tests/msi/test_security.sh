#!/usr/bin/env bash
# What the example package's actions, which run as LocalSystem, no longer take
# from a user, run by Wine's msiexec in a fresh prefix of the test run's kind
# (WINEARCH): KMR_INSTLIB and KMR_NEWCFG from the command line are not used; a
# TELUX.CFG in the folder that msiexec starts from is not found; with the
# test-only KMRMSI_CHECK_UNDER_WINE=1 (Wine gives every file one DACL that its
# user may change) a changeable path is refused with a message that names its
# property, a configuration file found on PATH is marked and treated as not
# found, and the package's own KMR_ALLOWWRITABLE lets a configuration path
# through (the command line's does not) but never a folder that code is loaded
# from; a verbatim path is refused by its property; a link or junction planted
# between the record and the rollback is left alone.
#   test_security.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
mkdir -p "$drive/pkg"
# msiexec starts from other folders than the build folder: the packages go to C:\pkg.
cp engine_setup_1.msi engine_setup_2.msi "$drive/pkg/"
v1='C:\pkg\engine_setup_1.msi' v2='C:\pkg\engine_setup_2.msi'
msi() { msi_from 'C:\' "$@"; }
clean_machine() {  # no engine configuration: f1 finds nothing in the registry
    wine reg delete 'HKLM\Software\Velmora' /f >/dev/null 2>&1
    rm -rf "$drive/$program_files/Velmora" "$drive/cfg" "$drive/cfg.recorded"
}
# A copy of a package with SQL statements applied.
package() {  # NAME SOURCE STATEMENT...
    local name=$1 source=$2
    shift 2
    cp "$drive/pkg/$source.msi" "$drive/pkg/$name.msi"
    for statement in "$@"; do msibuild "$drive/pkg/$name.msi" -q "$statement" || echo "msibuild failed: $statement"; done
}
allow() { echo "INSERT INTO Property (Property, Value) VALUES ('KMR_ALLOWWRITABLE', '$1')"; }

echo "== the package's own files, whatever the command line says"
mkdir -p "$drive/users/Public/evil"
echo "not a library" >"$drive/users/Public/evil/KMRINST.DLL"
msi /i "$v1" 'KMR_INSTLIB=C:\users\Public\evil\KMRINST.DLL' 'KMR_NEWCFG=C:\users\Public\evil\NEW.CFG'
check "command line paths: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "command line paths: the package's library merged the package's file, and the log says so" \
    'calls | grep -q "^MergeCfg|${new_win//\\/\\\\}|" &&
     logged "KMRMSI: !! KMR_INSTLIB is set (C:\users\Public\evil\KMRINST.DLL) and not used: the install takes the package'"'"'s file KmrInstDll" &&
     logged "KMRMSI: !! KMR_NEWCFG is set (C:\users\Public\evil\NEW.CFG) and not used"'
msi /x "$v1"
clean_machine

echo "== a TELUX.CFG in the folder that msiexec starts from"
mkdir -p "$drive/users/Public/Downloads"
echo "[planted]" >"$drive/users/Public/Downloads/TELUX.CFG"
msi_from 'C:\users\Public\Downloads' /i "$v1"
check "current folder: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "current folder: f1 did not find the planted file, and nothing was merged with it" \
    'logged "KMRMSI: locate: KMR_OLDCFG = " && ! logged "Downloads\TELUX.CFG" && calls | grep -q "^MergeCfg|[^|]*|\*\*\*|"'
msi /x "$v1"
clean_machine

echo "== a verbatim path, which Windows takes without resolving it"
msi /i "$v1" 'KMR_CFGDIR=\\?\C:\eng\SETUP'
check "verbatim KMR_CFGDIR: refused by its property (1603, got $code), nothing changed" \
    '[ "$code" = 1603 ] && logged "?\C:\eng\SETUP) is a device or verbatim path" &&
     ! wine reg query "HKLM\Software\Velmora" >/dev/null 2>&1 && [ -z "$(calls)" ]'
clean_machine

# From here on the check applies under Wine, where every path reads as one that
# the logged-on user may change.
export KMRMSI_CHECK_UNDER_WINE=1
nothing_changed() { ! wine reg query 'HKLM\Software\Velmora' >/dev/null 2>&1 && [ -z "$(calls)" ]; }

echo "== a WYMER.CFG in a PATH folder"
mkdir -p "$drive/users/Public/bin"
echo "[planted]" >"$drive/users/Public/bin/WYMER.CFG"
msi_before='set PATH=C:\users\Public\bin;%PATH% &' msi /i "$v1"
check "PATH: locate marks the file and treats it as not found; it stops nothing (the engine folder does, here)" \
    'logged "KMRMSI: !! locate: KMR_OLDCFG C:\users\Public\bin\WYMER.CFG can be changed by others than the system and administrators" &&
     logged "treated as not found, so that the install merges no such file" && ! logged "Could not install: KMR_OLDCFG" &&
     logged "Could not install: KMR_LIBDIR" && nothing_changed'
rm -f "$drive/users/Public/bin/WYMER.CFG"
clean_machine

echo "== an engine directory that users can write"
msi /i "$v1" 'INSTALLDIR=C:\users\Public\evil\'
check "user's folder: exit code 1603 (got $code)" '[ "$code" = 1603 ]'
check "user's folder: refused by its property before anything is recorded, and nothing changed" \
    'logged "Could not install: KMR_LIBDIR (C:\users\Public\evil) can be changed by others than the system and administrators: S-1-5-" &&
     logged "unless the package lists KMR_LIBDIR in KMR_ALLOWWRITABLE." && ! logged "recorded for rollback" && nothing_changed'
clean_machine

echo "== a configuration file name that leaves KMR_CFGDIR"
for name in '..\..\..\..\windows\EVIL.CFG' 'C:\windows\EVIL.CFG' 'TELUX32.CFG:x' '..'; do
    msi /i "$v1" "KMR_CFGFILE=$name"
    check "KMR_CFGFILE=$name: refused (1603, got $code), nothing changed" \
        '[ "$code" = 1603 ] && logged "Could not install: KMR_CFGFILE ($name) is not a plain file name" && nothing_changed'
    clean_machine
done

echo "== KMR_ALLOWWRITABLE from the package, one property at a time"
for code_folder in KMR_LIBDIR KMR_DRVDIR KMR_INSTLIB; do
    package "allow_$code_folder" engine_setup_1 "$(allow "KMR_CFGDIR;$code_folder")"
    msi /i "C:\\pkg\\allow_$code_folder.msi"
    check "package allows $code_folder, which holds code: refused by name (1603, got $code), nothing changed" \
        '[ "$code" = 1603 ] &&
         logged "Could not install: the package lists $code_folder in KMR_ALLOWWRITABLE, but LocalSystem loads code from $code_folder" &&
         nothing_changed'
    clean_machine
done
package allow_config engine_setup_1 "$(allow 'KMR_CFGDIR;KMR_NEWCFG;KMR_OLDCFG')"
msi /i 'C:\pkg\allow_config.msi' 'KMR_OLDCFG=C:\users\Public\WYMER.CFG'
check "package allows the configuration paths: the log says so for each, and KMR_LIBDIR is still refused" \
    '[ "$code" = 1603 ] &&
     logged "KMRMSI: !! KMR_OLDCFG (C:\users\Public\WYMER.CFG) can be changed by others than the system and administrators (S-1-5-" &&
     logged "used all the same, because the package lists KMR_OLDCFG in KMR_ALLOWWRITABLE" &&
     logged "Could not install: KMR_LIBDIR ($engine_win) can be changed" && nothing_changed'
clean_machine
msi /i "$v1" KMR_ALLOWWRITABLE=KMR_LIBDIR
check "KMR_ALLOWWRITABLE on the command line: not used, KMR_LIBDIR is refused" \
    '[ "$code" = 1603 ] && logged "Could not install: KMR_LIBDIR ($engine_win) can be changed" && nothing_changed'
clean_machine
msi /i "$v1" 'KMR_OLDCFG=C:\users\Public\none\deeper\WYMER.CFG'
check "a file still to be made is judged by the first folder above it that exists" \
    '[ "$code" = 1603 ] && logged "Could not install: KMR_OLDCFG (C:\users\Public\none\deeper\WYMER.CFG) can be changed by others than the system and administrators: S-1-5-" &&
     logged " may change C:\users\Public." && nothing_changed'
clean_machine
unset KMRMSI_CHECK_UNDER_WINE

echo "== a link planted between the record and the rollback"
# Version 1 installs the target C:\cfg\TELUX32.CFG; version 2, failing at its
# end, waits at a gate after its record while the test plants a link, then
# rolls back. Following the link, the rollback would write the recorded bytes
# into the victim's TELUX32.CFG and remove its TELUXNEW.CFG (which did not exist
# in C:\cfg when the record was taken).
gate_win='C:\gate.exe'
cp msi_gate.exe "$drive/gate.exe"
package gated engine_setup_2 \
    "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('KmrTestGate', 3106, 'TARGETDIR', '$gate_win')" \
    "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('KmrTestGate', '', 4095)"
plant_folder() {  # C:\cfg becomes a link to C:\victim
    mv "$drive/cfg" "$drive/cfg.recorded" && ln -s "$drive/victim" "$drive/cfg"
}
plant_file() {  # C:\cfg\TELUX32.CFG becomes a link to C:\victim\TELUX32.CFG
    rm -f "$drive/cfg/TELUX32.CFG" && ln -s "$drive/victim/TELUX32.CFG" "$drive/cfg/TELUX32.CFG"
}
for planting in plant_folder plant_file; do
    clean_machine
    mkdir -p "$drive/cfg" "$drive/victim"
    printf 'victim file\r\n' >"$drive/victim/TELUX32.CFG"
    printf 'victim side copy\r\n' >"$drive/victim/TELUXNEW.CFG"
    victim=$(cd "$drive/victim" && sha256sum TELUX32.CFG TELUXNEW.CFG)
    msi /i "$v1" 'KMR_CFGDIR=C:\cfg'
    check "$planting: version 1 installs into C:\\cfg (exit code $code)" '[ "$code" = 0 ] && [ -f "$drive/cfg/TELUX32.CFG" ]'
    rm -rf "$drive/gate"
    msi /i 'C:\pkg\gated.msi' 'KMR_CFGDIR=C:\cfg' KMR_FAILWHENDEFERRED=1 &
    runner=$!
    for _ in $(seq 1 1200); do [ -e "$drive/gate/reached" ] && break; sleep 0.05; done
    check "$planting: the install reached the gate after its record" '[ -e "$drive/gate/reached" ]'
    $planting
    touch "$drive/gate/go"
    wait $runner
    run=$((run + 1))
    log=$(tr -d '\r' <"$drive/logs/$run.txt" 2>/dev/null)
    # The rollback's last line counts what it left alone: it does not say that all is as before.
    check "$planting: the install failed and rolled back, and says that not all is as before" \
        'logged "recorded for rollback" && logged "steps that put HKLM\Software\Velmora and the configuration files back failed or were left alone" && ! logged "configuration files are as they were before"'
    check "$planting: the victim's files are untouched" \
        '[ "$(cd "$drive/victim" && sha256sum TELUX32.CFG TELUXNEW.CFG)" = "$victim" ]'
    check "$planting: the rollback says why it left the path alone" \
        'logged "KMRMSI: rollback: !! " && ! logged "rollback: put back the file C:\cfg\TELUX32.CFG"'
    rm -rf "$drive/cfg" "$drive/cfg.recorded" "$drive/victim"
    wine reg delete 'HKLM\Software\KMRMSI' /f >/dev/null 2>&1
done

echo "msi security ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]

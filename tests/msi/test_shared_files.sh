#!/usr/bin/env bash
# The engine's shared files (KMRINST.DLL and the language drivers) across the
# products that use one engine, in a fresh prefix of the test run's kind: the
# NSIS example, then the example package over it, then that package
# uninstalled; and two products built from the example (their own names and
# product codes, the same shared files), one of them uninstalled. After each
# step every path that the engine's registry names is there, and each file's
# SharedDLLs count says who still uses it; the last uninstall takes the files.
# Then a package of the 1.2 kit (the engine's files its own components)
# upgraded to the example; in a 64-bit prefix also the x64 package beside the
# NSIS setup.
# (Where Wine's msiexec does otherwise than Windows Installer, the check says
# what Wine does.)
#   test_shared_files.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
shared_files="KMRINST.DLL ENGLISH.RXL FRENCH.RXL GERMAN.RXL"
shared_key='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'

# Each shared file's count in the 32-bit view, "NAME=COUNT" (COUNT "-" for none), one line.
counts() {
    local listing name count line=""
    listing=$(wine reg query "$shared_key" /reg:32 2>/dev/null | tr -d '\r')
    for name in $shared_files; do
        count=$(grep -iF -- "$engine_win\\$name " <<<"$listing" | sed -nE 's/.*REG_DWORD +0x([0-9a-f]+)$/\1/p')
        [ -z "$count" ] || count=$((16#$count))
        line+="$name=${count:--} "
    done
    echo "${line% }"
}
# The same count for every shared file: "NAME=COUNT ..." for COUNT.
each() { local name line=""; for name in $shared_files; do line+="$name=$1 "; done; echo "${line% }"; }
files_there() { local name; for name in $shared_files; do [ -e "$engine/$name" ] || return 1; done; }
files_gone() { local name; for name in $shared_files; do [ ! -e "$engine/$name" ] || return 1; done; }

# Every path that HKLM\Software\Velmora names and that is not there, one a line:
# a file for a file's value, and KMRINST.DLL in the folder that DLLPATH puts
# first and in RXAPIPATH, where the engine loads its installation library from.
unix_path() { local path=${1//\\//}; echo "$drive/${path#[Cc]:/}"; }
missing_paths() {
    local name type data entry
    wine reg query 'HKLM\Software\Velmora' /s /reg:32 2>/dev/null | tr -d '\r' |
        sed -nE 's/^ +([^ ].*[^ ]) +(REG_SZ|REG_EXPAND_SZ) +(.*)$/\1\t\2\t\3/p' |
        while IFS=$'\t' read -r name type data; do
            case $name in
            DLLPATH) entry=${data%%;*}; [ -e "$(unix_path "$entry")/KMRINST.DLL" ] || echo "$name: $entry\\KMRINST.DLL" ;;
            RXAPIPATH) [ -e "$(unix_path "$data")/KMRINST.DLL" ] || echo "$name: $data\\KMRINST.DLL" ;;
            *) if [[ $data =~ ^[A-Za-z]:\\ ]] && [ ! -e "$(unix_path "$data")" ]; then echo "$name: $data"; fi ;;
            esac
        done
}
# How many paths the engine's registry names (CONFIGFILE01, DLLPATH, RXAPIPATH,
# LOCALE_LIB1..3 at least), to be sure that the check above reads them.
named_paths() { wine reg query 'HKLM\Software\Velmora' /s /reg:32 2>/dev/null | tr -d '\r' | grep -c ' [A-Za-z]:\\'; }
all_there() {  # STEP
    local missing
    missing=$(missing_paths)
    check "$1: every path the engine's registry names is there" '[ -z "$missing" ] && [ "$(named_paths)" -ge 6 ]' ||
        sed 's/^/    missing: /' <<<"$missing"
}
product_installed() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:32 2>/dev/null |
    tr -d '\r' | grep -qE "DisplayName +REG_SZ +$1\$"; }
# A 32-bit program run by Wine, which waits for it: its exit code in $code.
run_program() {  # PROGRAM ARGUMENTS...
    wine "$@" </dev/null >/dev/null 2>&1
    code=$?
    echo "run: $* -> $code"
}

echo "== the NSIS setup, then the package over it, then the package uninstalled"
run_program engine_setup_u.exe /S
check "NSIS setup: exit code 0 (got $code), the engine's files installed" '[ "$code" = 0 ] && files_there'
check "NSIS setup: each file counted once ($(counts))" '[ "$(counts)" = "$(each 1)" ]'
all_there "NSIS setup"
run_program engine_setup_u.exe /S
check "NSIS setup again into the same folder: still counted once ($(counts))" \
    '[ "$code" = 0 ] && [ "$(counts)" = "$(each 1)" ]'
msi /i engine_setup_1.msi
check "package over it: exit code 0 (got $code)" '[ "$code" = 0 ] && product_installed "Velmora Database Engine"'
check "package over it: it counted itself into each file ($(counts))" '[ "$(counts)" = "$(each 2)" ]'
all_there "package over the NSIS setup"
msi /x engine_setup_1.msi
check "package uninstalled: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "package uninstalled: it counted itself out, the NSIS setup's count is left ($(counts))" \
    '[ "$(counts)" = "$(each 1)" ]'
# Windows Installer keeps a file whose count stays above zero. Wine's msiexec
# reads the count only to write it back: it removes a component's files when
# no other package has the component, whatever the count says.
check "package uninstalled: under Wine the files are gone all the same" 'files_gone'
run_program engine_setup_u.exe /S
check "NSIS setup run again: exit code 0 (got $code), its files back, still counted once ($(counts))" \
    '[ "$code" = 0 ] && files_there && [ "$(counts)" = "$(each 1)" ]'
all_there "NSIS setup run again"
# The NSIS uninstaller run in place, so that it can be waited for: "_?=" must
# begin its own word, and the folder has blanks, which wine would quote.
printf '@start "" /wait "%s\\uninstall.exe" /S _?=%s\r\n@echo %%errorlevel%%\r\n' "$engine_win" "$engine_win" \
    >"$drive/uninstall_engine.bat"
code=$(wine cmd /c 'C:\uninstall_engine.bat' 2>/dev/null | tr -d '\r' | tail -1)
echo "run: $engine_win\\uninstall.exe /S _?=$engine_win -> $code"
# (Run in place, it cannot delete its own file: it ran here and was waited for.)
check "NSIS uninstaller: exit code 0 (got $code), run in place; the last count gone, and the files with it ($(counts))" \
    '[ "$code" = 0 ] && [ -e "$engine/uninstall.exe" ] && files_gone && [ "$(counts)" = "$(each -)" ]'
check "NSIS uninstaller: its log says so" \
    'grep -qF "Removed $engine_win\\KMRINST.DLL: no other program counts it" "$engine/engine_setup.log"'

echo "== a package that fails over the NSIS setup, rolled back"
run_program engine_setup_u.exe /S
before=$(snapshot)
msi /i engine_setup_1.msi KMR_STANDIN_ANSWERS=MergeCfg=3
check "failing package: exit code 1603 (got $code), the engine's registry and configuration files put back" \
    '[ "$code" = 1603 ] && [ "$(snapshot)" = "$before" ]'
# Windows Installer's rollback puts back the files that it replaced and their
# counts. Wine's removes them with their counts, though the NSIS setup had them.
check "failing package: under Wine the shared files and their counts are gone ($(counts))" \
    'files_gone && [ "$(counts)" = "$(each -)" ]'
# The NSIS setup run again copies the files back, but it has counted itself
# in already (its uninstall key says so) and counts nothing: its uninstaller,
# which leaves files that have no count, and then the setup mend the counts.
run_program engine_setup_u.exe /S
check "NSIS setup run again: exit code 0 (got $code), the files back, still not counted ($(counts))" \
    '[ "$code" = 0 ] && files_there && [ "$(counts)" = "$(each -)" ]'
all_there "NSIS setup run again after the rollback"
uninstall_engine() {
    code=$(wine cmd /c 'C:\uninstall_engine.bat' 2>/dev/null | tr -d '\r' | tail -1)
    echo "run: $engine_win\\uninstall.exe /S _?=$engine_win -> $code"
}
uninstall_engine
run_program engine_setup_u.exe /S
check "NSIS uninstaller and setup: exit code 0 (got $code), the files counted once ($(counts))" \
    '[ "$code" = 0 ] && files_there && [ "$(counts)" = "$(each 1)" ]'
uninstall_engine

echo "== two products from the example, the same shared files"
wine reg delete 'HKLM\Software\Velmora' /f /reg:32 >/dev/null 2>&1
wine reg delete "$shared_key" /f /reg:32 >/dev/null 2>&1
rm -rf "$engine"
msi /i engine_setup_1.msi
check "first product: exit code 0 (got $code), counted once ($(counts))" \
    '[ "$code" = 0 ] && files_there && [ "$(counts)" = "$(each 1)" ]'
msi /i engine_setup_other.msi
check "second product: exit code 0 (got $code), both installed" \
    '[ "$code" = 0 ] && product_installed "Velmora Database Engine" && product_installed "Acme Books"'
# Wine's msiexec adds one for each product; Windows Installer keeps its own
# list of the products that have a component. Either way the file is counted.
check "second product: the files stay counted ($(counts))" \
    '[ "$(counts)" = "$(each 1)" ] || [ "$(counts)" = "$(each 2)" ]'
all_there "second product"
msi /x engine_setup_other.msi
check "second product uninstalled: exit code 0 (got $code), the first one still installed" \
    '[ "$code" = 0 ] && ! product_installed "Acme Books" && product_installed "Velmora Database Engine"'
check "second product uninstalled: the files stay for the first, counted once ($(counts))" \
    'files_there && [ "$(counts)" = "$(each 1)" ]'
all_there "second product uninstalled"
msi /x engine_setup_1.msi
check "first product uninstalled: exit code 0 (got $code); no product counts the files, and they are gone ($(counts))" \
    '[ "$code" = 0 ] && files_gone && [ "$(counts)" = "$(each -)" ]'

echo "== a package of the 1.2 kit, its engine files its own, upgraded to one with the shared files"
msi /i engine_setup_1_2.msi
check "1.2 package: exit code 0 (got $code), the files installed, not counted ($(counts))" \
    '[ "$code" = 0 ] && files_there && [ "$(counts)" = "$(each -)" ]'
msi /i engine_setup_2.msi
check "upgrade to the shared files: exit code 0 (got $code), the files there and counted once ($(counts))" \
    '[ "$code" = 0 ] && files_there && [ "$(counts)" = "$(each 1)" ]'
all_there "upgrade to the shared files"
msi /x engine_setup_2.msi
check "upgraded package uninstalled: the files and counts gone ($(counts))" \
    '[ "$code" = 0 ] && files_gone && [ "$(counts)" = "$(each -)" ]'

if [ "$WINEARCH" = win64 ]; then
    echo "== the 64-bit package beside the NSIS setup"
    # The engine's files are 32-bit components in an x64 package too, so that
    # their counts are where the 32-bit NSIS setups count: the 32-bit view.
    run_program engine_setup_u.exe /S
    msi /i engine_setup_x64.msi
    check "x64 package: exit code 0 (got $code); it counted itself in beside the NSIS setup ($(counts))" \
        '[ "$code" = 0 ] && [ "$(counts)" = "$(each 2)" ] &&
         [ -z "$("$KMR_WINE64" reg query "$shared_key" /reg:64 2>/dev/null | grep -iF "$engine_win")" ]'
    msi /x engine_setup_x64.msi
    check "x64 package uninstalled: it counted itself out ($(counts))" '[ "$code" = 0 ] && [ "$(counts)" = "$(each 1)" ]'
fi

echo "shared files ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]

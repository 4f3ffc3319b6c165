#!/usr/bin/env bash
# Rehearses the kit's example setups as an author would, with the kit's
# stand-in as the engine's installation library: each setup installs and
# uninstalls, fails a merge that the stand-in is told to fail (in English and
# in French, its uninstaller left to remove it), and refuses an alias name too
# long for the library before it copies a file. Run inside a Wine prefix (scripts/with-wine.sh), in the folder
# of the setups: rehearse.sh SETUP.EXE...
set -uo pipefail
failed=0
fail() { echo "rehearse: $*" >&2; failed=1; }
drive_c=$WINEPREFIX/drive_c
log_of() { tr -d '\r' <"$drive_c/Rehearse/$1/engine_setup.log" 2>/dev/null; }
# Where a setup logs when it stops before it copies anything: its $TEMP.
temp_log=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null | tr -d '\r')")/engine_setup.log
run=0
for setup in "$@"; do
    # A good install into a fresh folder, then its uninstaller, run in place.
    run=$((run + 1))
    KMRSTUB_LOG='C:\Rehearse\calls.log' wine "$setup" /S "/D=C:\\Rehearse\\$run" </dev/null
    code=$?
    [ $code = 0 ] || fail "$setup: install exit code $code"
    grep -q '^Installed: ' <<<"$(log_of $run)" || fail "$setup: no Installed line in $(log_of $run)"
    grep -q '^AddAlias|' "$drive_c/Rehearse/calls.log" || fail "$setup: the stand-in recorded no AddAlias"
    wine "C:\\Rehearse\\$run\\uninstall.exe" /S "_?=C:\\Rehearse\\$run" </dev/null
    code=$?
    [ $code = 0 ] || fail "$setup: uninstall exit code $code"
    [ "$(log_of $run | tail -1)" = Uninstalled ] || fail "$setup: uninstall log $(log_of $run)"

    # A merge that fails, in English and in French: the setup's own text,
    # then the library's message, and an uninstaller that removes it.
    for language in 1033:"could not be merged" 1036:"n'ont pas pu"; do
        run=$((run + 1))
        KMRSTUB_ANSWERS=MergeCfg=3 wine "$setup" /S "/LANG=${language%%:*}" "/D=C:\\Rehearse\\$run" </dev/null
        code=$?
        log=$(log_of $run | iconv -f CP1252 -t UTF-8)
        [ $code = 15 ] && grep -q "^Error (merge): .*${language#*:}.*uninstall\.exe\.$" <<<"$log" &&
            grep -q '^Details: Could not merge .*error code 3\.$' <<<"$log" ||
            fail "$setup: failing merge (${language%%:*}): exit code $code, log $log"
        [ -e "$drive_c/Rehearse/$run/uninstall.exe" ] || fail "$setup: failing merge: no uninstaller"
    done

    # An alias name of 256 characters: refused (exit code 11), nothing
    # copied or created, the reason in the log in $TEMP.
    run=$((run + 1))
    rm -f "$temp_log"
    wine "$setup" /S "/ALIAS=$(printf 'a%.0s' {1..256})" "/D=C:\\Rehearse\\$run" </dev/null
    code=$?
    log=$(tr -d '\r' <"$temp_log" 2>/dev/null)
    [ $code = 11 ] && grep -q '^Error (refused): .*/ALIAS=' <<<"$log" &&
        grep -q '^Details: .*the alias name is longer than 255 characters\.$' <<<"$log" ||
        fail "$setup: long alias: exit code $code, log $log"
    [ ! -e "$drive_c/Rehearse/$run" ] || fail "$setup: long alias: the folder was created"
done
exit $failed

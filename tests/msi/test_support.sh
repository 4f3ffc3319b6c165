#!/usr/bin/env bash
# What support reads in the installer's log when KMRMSI.DLL refuses a value
# before any library call or the library could not write its decision log, run
# by Wine's msiexec in a fresh prefix of the test run's kind (WINEARCH): each
# refusal's marked line names the property, the value and the rule, and with
# KMR_DECISIONLOG=1 the same words come as a line of the decision log; an alias
# path with a letter that the OEM code page lacks is refused by KmrSchedule,
# one with a letter that it holds is installed; a decision log that the library
# cannot open (the test-only KMRMSI_DENY_DECISION_LOG=1 makes it read-only)
# is said to be missing, and the install is as without it; so is one whose file
# would be in a temporary folder that the ANSI code page cannot name.
#   test_support.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
mkdir -p "$drive/pkg"
cp engine_setup_1.msi "$drive/pkg/"
v1='C:\pkg\engine_setup_1.msi'
# The installer writes its log in the ANSI code page (1252 in these prefixes).
log_code_page=WINDOWS-1252
msi() { msi_from 'C:\' "$@"; }
clean_machine() {
    wine reg delete 'HKLM\Software\Velmora' /f >/dev/null 2>&1
    rm -rf "$drive/$program_files/Velmora"
}

# The code pages, as the refusal's decision-log line gives them.
msi /i "$v1" KMR_DECISIONLOG=1 "KMR_RESOURCE=$(printf 'x%.0s' {1..64})"
pages=$(grep -oE 'ANSI code page [0-9]+, OEM code page [0-9]+' <<<"$log" | head -1)
echo "code pages: ${pages:-unknown}"

echo "== refusals before any call: the error, the marked line and the decision log's line"
long64=$(printf 'x%.0s' {1..64})
# PROPERTY#VALUE#WHAT SHOWS#RULE#WHAT THE RULE FOUND (cmd takes "^|" for "|")
while IFS='#' read -r property value named shown rule found; do
    msi /i "$v1" KMR_DECISIONLOG=1 "$property=$value"
    words="the property $property$named \"$shown\" $rule ($found); no library call is made"
    check "$property refused: exit code 1603 (got $code), nothing called" '[ "$code" = 1603 ] && [ -z "$(calls)" ]'
    check "$property refused: the error names it" 'logged "Could not install: the property $property$named $rule."'
    check "$property refused: the marked line gives value, rule and what it found" \
        'logged "KMRMSI: !! KmrSchedule refused a value: $words"'
    check "$property refused: and the decision log's line, with a call's fields" \
        'grep -F "KMRINS32 log: [" <<<"$log" | grep -F "] !! KMRMSI.DLL refused a value at " |
         grep -F "; $pages; KmrSchedule: $words" >/dev/null'
done <<EOF
KMR_ALIAS1#plain^|SAMPLES^|C:\\KMRDATA\\Œuvres^|STANDARD# (its path)#C:\\KMRDATA\\Œuvres#holds a character that the OEM code page cannot represent#U+0152 at character 12
KMR_CFGDIR#C:\\Кмр##C:\\<U+041A><U+043C><U+0440>#holds a character that the ANSI code page cannot represent#U+041A at character 4
KMR_RESOURCE#$long64##$long64#is longer than 63 characters#it has 64
EOF

msi /i "$v1" KMR_DECISIONLOG=1 'KMR_CFGFILE=..\X.CFG'
check "KMR_CFGFILE not a plain name: the marked line and the decision log's line" \
    '[ "$code" = 1603 ] && [ -z "$(calls)" ] &&
     logged "KMRMSI: !! KmrSchedule refused a value: the property KMR_CFGFILE \"..\X.CFG\" is not a plain file name" &&
     logged "KmrSchedule: the property KMR_CFGFILE \"..\X.CFG\" is not a plain file name"'

echo "== without KMR_DECISIONLOG: the marked line only"
msi /i "$v1" 'KMR_ALIAS1=plain^|SAMPLES^|C:\KMRDATA\Œuvres^|STANDARD'
check "no decision log: refused, the marked line, no decision-log line" \
    '[ "$code" = 1603 ] && logged "KMRMSI: !! KmrSchedule refused a value: the property KMR_ALIAS1 (its path)" &&
     ! logged "KMRMSI.DLL refused a value at"'

echo "== an alias path whose letters the OEM code page holds"
msi /i "$v1" KMR_DECISIONLOG=1 'KMR_ALIAS1=plain^|SAMPLES^|C:\KMRDATA\Café^|STANDARD'
check "é: exit code 0 (got $code), the alias added, no refusal" \
    '[ "$code" = 0 ] && calls | grep -q "^AddAlias|" && ! logged "refused a value"'
check "é: every call's decision log was read back, none said missing" \
    'logged "KMRINS32 log: " && ! logged "is empty after the call"'
msi /x "$v1"
clean_machine

echo "== a decision log that the library cannot open"
KMRMSI_DENY_DECISION_LOG=1 msi /i "$v1" KMR_DECISIONLOG=1
check "denied log: the install is as ever, exit code 0 (got $code)" '[ "$code" = 0 ] && calls | grep -q "^MergeCfg|"'
check "denied log: each call's missing log is said, with its file" \
    '[ "$(grep -cF "is empty after the call: the library could not open or write it" <<<"$log")" -ge 3 ] &&
     logged "KMRMSI: !! the decision log of this call, " && logged "decisions.log, is empty after the call"'
msi /x "$v1"
clean_machine

echo "== the rollback names the data that it puts back"
cp engine_setup_2.msi "$drive/pkg/"
msi /i "$v1"
check "first install: exit code 0 (got $code)" '[ "$code" = 0 ]'
msi /i 'C:\pkg\engine_setup_2.msi' KMR_RESOURCE=0007 KMR_FAILWHENDEFERRED=1
check "failed upgrade: each value put back with its data" \
    '[ "$code" = 1603 ] && logged "KMRMSI: rollback: put back the value RESOURCE of HKLM\Software\Velmora\Database Engine: \"0009\"" &&
     [ "$(wine reg query "HKLM\\Software\\Velmora\\Database Engine" /v RESOURCE 2>/dev/null | tr -d "\r" | grep -c 0009)" = 1 ]'
msi /x "$v1"
clean_machine

echo "== a library directory that is another product's is not where the engine goes"
engine_win="C:\\$program_files\\Velmora\\Common Files\\KMR"
other() {  # RXAPIPATH: the engine's own folder as its last install recorded it
    wine reg add 'HKLM\Software\Velmora\Database Engine' /v DLLPATH /d 'C:\OTHER\BIN' /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Velmora\RXW32' /v RXAPIPATH /d "$1" /f >/dev/null 2>&1
    mkdir -p "$drive/OTHER/BIN"
}
other "$engine_win"
msi /i "$v1" KMR_DECISIONLOG=1
check "other product's: marked by f1 and by locate, and the engine goes to its default folder" \
    '[ "$code" = 0 ] && logged "!! library directory: \"C:\OTHER\BIN\" heads DLLPATH but is not the engine" &&
     logged "KMRMSI: !! locate: KMR_LIBDIR C:\OTHER\BIN is not the engine'"'"'s own folder (RXAPIPATH $engine_win)" &&
     [ ! -e "$drive/OTHER/BIN/KMRINST.DLL" ] && [ -e "$drive/$program_files/Velmora/Common Files/KMR/KMRINST.DLL" ]'
msi /x "$v1"
clean_machine
other 'C:\OTHER\BIN'
# The configuration goes there too: the target directory must exist.
msi /i "$v1" 'KMR_CFGDIR=C:\OTHER\BIN'
check "the engine's own folder: not marked, and the engine goes there" \
    '[ "$code" = 0 ] && ! logged "KMR_LIBDIR_OTHER" && [ -e "$drive/OTHER/BIN/KMRINST.DLL" ]'
msi /x "$v1"
clean_machine
rm -rf "$drive/OTHER"

echo "== a temporary folder outside the ANSI code page: no decision log, and the log says why"
temp_value() { wine reg query 'HKCU\Environment' /v "$1" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*[[:space:]]*//p'; }
saved_tmp=$(temp_value TMP) saved_temp=$(temp_value TEMP)
mkdir -p "$drive/Темп"
for name in TMP TEMP; do wine reg add 'HKCU\Environment' /v $name /d 'C:\Темп' /f >/dev/null 2>&1; done
msi /i "$v1" KMR_DECISIONLOG=1
check "a temporary folder outside the code page: installed, each call's missing log said with its reason" \
    '[ "$code" = 0 ] && logged "KMRMSI: !! no decision log for this call: the path of its file, C:" &&
     logged "has a character that the ANSI code page cannot represent, and the library takes the path in that code page" &&
     ! logged "KMRINS32 log: "'
wine reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$saved_tmp" /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$saved_temp" /f >/dev/null 2>&1
msi /x "$v1"
clean_machine

echo "msi support ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]

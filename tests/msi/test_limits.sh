#!/usr/bin/env bash
# Every limit that KmrSchedule checks, at the limit and one past it, run by
# Wine's msiexec in a fresh prefix of the test run's kind (WINEARCH). One
# install takes every value at its longest (the package's own files at 255
# characters, the target and its side copy at 255, four aliases with each
# field at its limit) and each reaches the library whole; another takes 99
# aliases and leaves the hundredth unread. One past a limit, each value is
# refused before any call with its message, as is a value that holds the byte
# 0x7F, which would shift the fields that the deferred actions read. Where two
# limits meet (a directory and a file name, an alias's length and its fields),
# a value at its own limit is refused by the next rule instead.
#   test_limits.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
rep() { printf "%${2}s" "" | tr ' ' "$1"; }  # CHARACTER COUNT
# A path under C:\L of exactly COUNT characters, in pieces of 50, ending with LAST
# (a letter) repeated.
long_path() {  # COUNT [LAST]
    local path='C:\L' rest
    while [ $(($1 - ${#path})) -gt 61 ]; do path="$path\\$(rep d 50)"; done
    rest=$(($1 - ${#path} - 1))
    echo "$path\\$(rep "${2:-e}" "$rest")"
}
unix_of() { local p=${1#C:\\}; echo "$drive/${p//\\//}"; }
sep=$'\x7f'
# engine_setup_1 with its installation library under another name, so that
# KMR_INSTLIB reaches its limit while KMR_NEWCFG stays within its own, and
# with KMR_DRVDIR and KMR_LIBDIR set from KMR_TEST_DRVDIR and KMR_TEST_LIBDIR
# instead of INSTALLDIR, so that each reaches its own limit.
mkdir -p "$drive/pkg"
variant() {  # NAME FILENAME
    cp engine_setup_1.msi "$drive/pkg/$1.msi"
    local statement
    for statement in "UPDATE \`File\` SET \`FileName\` = '$2' WHERE \`File\` = 'KmrInstDll'" \
        "UPDATE \`CustomAction\` SET \`Target\` = '[KMR_TEST_DRVDIR]' WHERE \`Action\` = 'KmrSetDrvDir'" \
        "UPDATE \`CustomAction\` SET \`Target\` = '[KMR_TEST_LIBDIR]' WHERE \`Action\` = 'KmrSetLibDir'"; do
        msibuild "$drive/pkg/$1.msi" -q "$statement" || echo "msibuild failed: $1: $statement"
    done
}
variant lib17 'KMRINS~1.DLL|KMRINST-LIMIT.DLL'
variant lib18 'KMRINS~2.DLL|KMRINST-LIMITS.DLL'

echo "== one past each limit, and a 0x7F: refused before any call"
# Each row: the properties (cmd takes "^|" for "|")#the error after "Could not
# install: "#words that the log holds besides#the package, when not engine_setup_1.
refusals() {
    cat <<EOF
KMR_OLDCFG=$(long_path 256)#the property KMR_OLDCFG is longer than 255 characters.#(it has 256)
KMR_OLDCFG=$(long_path 1023)#the property KMR_OLDCFG is longer than 255 characters.#(it has 1023)
KMR_OLDCFG=$(long_path 1024)#the property KMR_OLDCFG is longer than 255 characters.#(it has more than 1023)
KMR_CFGDIR=$(long_path 256)#the property KMR_CFGDIR is longer than 255 characters.#
KMR_CFGFILE=$(rep f 256)#the property KMR_CFGFILE is longer than 255 characters.#
KMR_TEST_DRVDIR=$(long_path 256)#the property KMR_DRVDIR is longer than 255 characters.#(it has 256)#C:\\pkg\\lib17.msi
KMR_TEST_LIBDIR=$(long_path 256)#the property KMR_LIBDIR is longer than 255 characters.#(it has 256)#C:\\pkg\\lib17.msi
KMR_SAVEMODE=$(rep A 256)#the property KMR_SAVEMODE is longer than 255 characters.#
KMR_RESOURCE=$(rep r 64)#the property KMR_RESOURCE is longer than 63 characters.#
KMR_PRESERVE=$(rep 0 32)#the property KMR_PRESERVE is longer than 31 characters.#
INSTALLDIR=$(long_path 238)\\#the package's file NewConfigFile (KMR_NEWCFG) is longer than 255 characters.#(it has 256)
INSTALLDIR=$(long_path 237)\\#the package's file KmrInstDll (KMR_INSTLIB) is longer than 255 characters.#(it has 256)#C:\\pkg\\lib18.msi
KMR_CFGDIR=$(long_path 243) KMR_CFGFILE=TELUX32X.CFG#KMR_CFGDIR and KMR_CFGFILE make a path longer than 255 characters.#
KMR_CFGDIR=$(long_path 243) KMR_CFGFILE=TELUX32.CFG#KMR_CFGDIR and KMR_CFGFILE make a path longer than 255 characters.#
KMR_ALIAS1=plain^|$(rep n 237)^|C:\\A^|STANDARD#the property KMR_ALIAS1 (its alias name) is longer than 236 characters.#
KMR_ALIAS1=plain^|N^|$(long_path 256)^|STANDARD#the property KMR_ALIAS1 (its path) is longer than 255 characters.#
KMR_ALIAS1=plain^|N^|C:\\A^|$(rep D 64)#the property KMR_ALIAS1 (its driver type) is longer than 63 characters.#
KMR_ALIAS1=server^|N^|C:\\A^|$(rep s 256)^|U#the property KMR_ALIAS1 (its server name) is longer than 255 characters.#
KMR_ALIAS1=server^|N^|C:\\A^|S^|$(rep u 256)#the property KMR_ALIAS1 (its user name) is longer than 255 characters.#
KMR_ALIAS1=server^|N^|$(long_path 255)^|$(rep s 200)^|$(rep u 25)#the property KMR_ALIAS1: path, server and user name together are longer than 479 characters.#(they have 480)
KMR_ALIAS1=plain^|$(rep n 1013)^|C:\\A#the property KMR_ALIAS1 is too long.#
KMR_PAD=$(rep x 600) KMR_ALIAS1=plain^|$(rep n 413)[KMR_PAD]^|C:\\A#the property KMR_ALIAS1 is too long once formatted.#
KMR_RESOURCE=r${sep}r#the property KMR_RESOURCE holds the character 0x7F, which the library cannot take.#(at character 2)
KMR_ALIAS2=plain^|SAM${sep}PLES^|C:\\A^|STANDARD#the property KMR_ALIAS2 (its alias name) holds the character 0x7F, which the library cannot take.#
KMR_CFGDIR=$(long_path 255) KMR_CFGFILE=$(rep f 255)#KMR_CFGDIR and KMR_CFGFILE make a path longer than 255 characters.#(255 and 255 characters)
KMR_ALIAS1=plain^|$(rep n 1012)^|C:\\A#the property KMR_ALIAS1 (its alias name) is longer than 236 characters.#
KMR_PAD=$(rep x 600) KMR_ALIAS1=plain^|$(rep n 412)[KMR_PAD]^|C:\\A#the property KMR_ALIAS1 (its alias name) is longer than 236 characters.#
EOF
}
# The last three rows are values at their limit that pass their own rule and
# meet the next one: a directory and a file name of 255 each; an alias of 1,023
# characters, raw and formatted.
while IFS='#' read -r properties message words package; do
    # shellcheck disable=SC2086
    msi /i "${package:-engine_setup_1.msi}" $properties
    # Without an exit code msiexec did not run at all: nothing below could be told.
    [ -n "$code" ] || { echo "FAILED: msiexec gave no exit code: Wine's client did not start in this prefix"; exit 1; }
    shown=${properties:0:60}
    check "$shown...: exit code 1603 (got $code), nothing called" '[ "$code" = 1603 ] && [ -z "$(calls)" ]'
    check "$shown...: \"$message\"" 'logged "Could not install: $message"' &&
        [ -n "$words" ] && check "$shown...: the marked line says $words" 'logged "$words; no library call is made"'
done < <(refusals)

echo "== every value at its limit, in one install"
install_dir="$(long_path 237)\\"                       # with SETUP\TELUX32.CFG: 255
old=$(long_path 255 o) cfg_dir=$(long_path 242 c) cfg_file=TELUX32X.CFG  # target and side copy: 255
target="$cfg_dir\\$cfg_file" new_file="${install_dir}SETUP\\TELUX32.CFG"
save=$(rep A 255) resource=$(rep r 63) preserve=$(rep 0 31)
drivers=$(long_path 255 v) libdir=$(long_path 255 w)
name() { echo "$1$(rep a 235)"; }
plain_path="C:\\$(rep p 252)" driver=$(rep D 63)
server2_path="C:\\$(rep q 252)" server2=$(rep s 200) user2=$(rep u 24)
server3=$(rep S 255) user3=$(rep U 220)
server4=$(rep T 220) user4=$(rep V 255)
mkdir -p "$(unix_of "$cfg_dir")" "$(dirname "$(unix_of "$old")")"
printf '[old]\r\n' >"$(unix_of "$old")"
msi /i 'C:\pkg\lib17.msi' KMR_DECISIONLOG=1 "INSTALLDIR=$install_dir" "KMR_OLDCFG=$old" "KMR_CFGDIR=$cfg_dir" \
    "KMR_CFGFILE=$cfg_file" "KMR_TEST_DRVDIR=$drivers" "KMR_TEST_LIBDIR=$libdir" "KMR_SAVEMODE=$save" "KMR_RESOURCE=$resource" "KMR_PRESERVE=$preserve" \
    "KMR_ALIAS1=plain^|$(name 1)^|$plain_path^|$driver" \
    "KMR_ALIAS2=server^|$(name 2)^|$server2_path^|$server2^|$user2" \
    "KMR_ALIAS3=server^|$(name 3)^|C:\\A^|$server3^|$user3" \
    "KMR_ALIAS4=server^|$(name 4)^|C:\\A^|$server4^|$user4"
check "at the limits: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "at the limits: the merge gets the new file, the old one and the target whole" \
    'calls | grep -qxF "MergeCfg|$new_file|$old|$target|1|1|$resource"'
check "at the limits: the library is loaded from the package's file" \
    'grep -F "KMRINS32 log: " <<<"$log" | grep -qF "argument 10, the installation library path, is the text \"${install_dir}KMRINST-LIMIT.DLL\""'
check "at the limits: each alias whole" \
    'calls | grep -qxF "AddAlias|$target|$(name 1)|$driver|PATH: $plain_path|1|$resource" &&
     calls | grep -qxF "AddAlias|$target|$(name 2)|KARMUDLO|PATH: $server2_path;SERVER NAME: $server2;USER NAME: $user2|1|$resource" &&
     calls | grep -qxF "AddAlias|$target|$(name 3)|KARMUDLO|PATH: C:\\A;SERVER NAME: $server3;USER NAME: $user3|1|$resource" &&
     calls | grep -qxF "AddAlias|$target|$(name 4)|KARMUDLO|PATH: C:\\A;SERVER NAME: $server4;USER NAME: $user4|1|$resource"'
argument() {  # N VALUE: the decision log's line of f2's argument N gives the value whole
    grep -F "KMRINS32 log: " <<<"$log" | grep -F "] argument $1, " | grep -qF "\"$2\""
}
check "at the limits: the driver and library directories, the save mode and the preserve flag, whole to f2" \
    'argument 4 "$drivers" && argument 5 "$libdir" && argument 6 "$save" && argument 11 "$preserve"'
check "at the limits: the engine's registry names the target and the library directory" \
    'wine reg query "HKLM\\Software\\Velmora\\Database Engine" /v CONFIGFILE01 2>/dev/null | grep -qF "$target" &&
     wine reg query "HKLM\\Software\\Velmora\\Database Engine" /v DLLPATH 2>/dev/null | grep -qF "$libdir"'
msi /x 'C:\pkg\lib17.msi'
check "at the limits: uninstalled (exit code $code)" '[ "$code" = 0 ]'
wine reg delete 'HKLM\Software\Velmora' /f >/dev/null 2>&1
rm -rf "$drive/L"

echo "== 99 aliases: all added; KMR_ALIAS100 is not read"
aliases=()
for n in $(seq 1 100); do aliases+=("KMR_ALIAS$n=plain^|N$n^|C:^|S"); done
msi /i engine_setup_1.msi "${aliases[@]}"
check "99 aliases: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "99 aliases: 99 added, the 99th among them, not the 100th" \
    '[ "$(calls | grep -c "^AddAlias|")" = 99 ] && calls | grep -q "^AddAlias|[^|]*|N99|" && ! calls | grep -q "|N100|"'
msi /x engine_setup_1.msi

echo "msi limits ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]

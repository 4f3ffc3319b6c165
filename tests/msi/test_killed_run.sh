#!/usr/bin/env bash
# Installs whose msiexec is killed by process id while the stand-in holds them
# inside an operation, in a fresh prefix of the test run's kind (WINEARCH). Wine
# runs no rollback for them, so the rollback record, the private folder and the
# library's install-in-progress value stay. First, a target that is the
# package's own new file is refused. Killed in MergeCfg (inside f2): an install
# beside it leaves its record alone; the record, changed in three ways, is
# reported and not followed by an install that fails; as it was made, the next
# install puts the dead run back, logs it and removes the record and the folder;
# after an uninstall the machine is as a clean install and uninstall leave it.
# Killed in AddAlias (after f2): what f2 changed goes back, also when another
# process has the dead one's id by then. Killed in either, with another setup's
# changes after it: nothing of the dead run is put back.
#   test_killed_run.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
records='HKLM\Software\KMRMSI\Rollback'
reg_value() {  # KEY VALUE: the value's text, or <absent>
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -nE "s/^ +$2 +REG_[A-Z_]+ +(.*)$/\1/p" | grep . || echo "<absent>"
}
record_ids() { wine reg query "$records" 2>/dev/null | tr -d '\r' | sed -nE 's/^HKEY_LOCAL_MACHINE.*\\Rollback\\([^\\]+)$/\1/p'; }
record_text() { wine reg query "$records\\$1" 2>/dev/null | tr -d '\r'; }
private_folders() { find "$drive" -name 'KMRMSI-*' 2>/dev/null; }
uninstall_entries() {
    for view in 32 64; do
        wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view 2>/dev/null
    done | tr -d '\r' | sed -nE 's/^ +DisplayVersion +REG_SZ +//p' | sort -u | tr '\n' ' '
}
# The Windows process ids of running processes by program name, as "id parent" lines.
processes() {
    wine wmic process get Name,ParentProcessId,ProcessId 2>/dev/null | iconv -f utf-16 -t utf-8 2>/dev/null |
        tr -d '\r' | awk -v name="$1" 'tolower($1) == name {print $3, $2}'
}
msiexec_processes() { processes msiexec.exe; }
# Makes the record ID name the process id PROCESS and seals it again, as
# KmrInstall seals a record: SHA-256 over the run id and each sealed value's
# name, type, size and bytes (0xFFFFFFFF for one that is absent), in its order.
reseal() {
    local key="$records\\$1" sums
    wine reg add "$key" /v Process /t REG_DWORD /d "$2" /f >/dev/null 2>&1
    wine reg export "$key" 'C:\record.reg' /y >/dev/null 2>&1
    sums=$(iconv -f utf-16 -t utf-8 "$drive/record.reg" | tr -d '\r' | perl -MDigest::SHA=sha256_hex -MEncode -e '
        my $id = shift;
        my %value;
        my $text = do { local $/; <STDIN> };
        $text =~ s/\\\n\s*//g;
        for (split /\n/, $text) {
            next unless /^"((?:[^"\\]|\\.)*)"=(.*)$/;
            my ($name, $raw) = ($1, $2);
            if ($raw =~ /^dword:([0-9a-f]{8})$/i) {
                $value{$name} = [4, pack("V", hex $1)];
            } elsif ($raw =~ /^hex(?:\(([0-9a-f]+)\))?:(.*)$/i) {
                $value{$name} = [defined $1 ? hex $1 : 3, join "", map { chr hex } grep { length } split /,/, $2];
            } elsif ($raw =~ /^"(.*)"$/) {
                (my $text = $1) =~ s/\\(.)/$1/g;
                $value{$name} = [1, encode("UTF-16LE", "$text\0")];
            }
        }
        my @sealed = (qw(Process ProcessStarted Folder Registry),
                      map { my $i = $_; map { "File$i$_" } qw(Path Exists Data FolderId FileId) } 0 .. 7);
        sub digest {
            my $in = encode("UTF-16LE", "$id\0");
            for (@_) {
                $in .= encode("UTF-16LE", "$_\0");
                my $v = $value{$_};
                $in .= $v ? pack("VV", $v->[0], length $v->[1]) . $v->[1] : pack("V", 0xFFFFFFFF);
            }
            return sha256_hex($in);
        }
        print "Check ", digest(@sealed), "\n";
        print "CheckAfter ", digest(@sealed, "RegistryAfter"), "\n" if $value{After};
    ' "$1")
    while read -r name sum; do
        wine reg add "$key" /v "$name" /t REG_BINARY /d "$sum" /f >/dev/null 2>&1
    done <<<"$sums"
}

# Starts an install (msiexec arguments after OPERATION) whose stand-in sleeps on
# entering OPERATION and waits until it is there: sets $job (the client's job),
# $inside (the Windows process id of the deferred actions' msiexec, which the
# stand-in writes) and $victims (that process and the msiexec that started it).
start_held() {
    local operation=$1
    shift
    rm -f "$drive/inside.txt" "$drive/stub.log"
    KMRSTUB_SLEEP=$operation=300000 KMRSTUB_INSIDE='C:\inside.txt' \
        "$client" msiexec "$@" /qn /l*v 'C:\logs\killed.txt' >/dev/null 2>&1 &
    job=$!
    for _ in $(seq 600); do [ -s "$drive/inside.txt" ] && break; sleep 0.1; done
    inside=$(tr -dc 0-9 <"$drive/inside.txt" 2>/dev/null)
    local parent
    parent=$(msiexec_processes | awk -v id="$inside" '$1 == id {print $2}')
    victims="$inside $(msiexec_processes | awk -v id="$parent" '$1 == id {print $1}')"
    check "held run: the stand-in is inside $operation of the deferred actions' msiexec ($victims)" \
        '[ -n "$inside" ] && [ "$(wc -w <<<"$victims")" = 2 ] && calls | grep -q "^$operation|"'
}
# Kills the held run's msiexec processes by their ids (and, when they were not
# found, the client that this script started, so as not to wait for the sleep).
kill_held() {
    for id in $victims; do wine taskkill /f /pid "$id" >/dev/null 2>&1; done
    [ "$(wc -w <<<"$victims")" = 2 ] || kill "$job" 2>/dev/null
    wait "$job" 2>/dev/null
    check "killed run: its msiexec processes are gone" '[ -z "$(msiexec_processes)" ]'
}

pristine=$(snapshot)

# A target that is the package's own new file, as paths alike but for the case of
# A to Z, a closing backslash or a "..", is refused before any call. (msiexec is
# started directly, so that a value may hold spaces; its exit code is then taken
# modulo 256: 1603 is 67.)
while IFS='#' read -r directory file; do
    run=$((run + 1))
    rm -f "$drive/stub.log"
    "$client" msiexec /i engine_setup_1.msi "KMR_CFGDIR=$directory" "KMR_CFGFILE=$file" /qn /l*v "C:\\logs\\$run.txt" \
        >/dev/null 2>&1
    code=$?
    log=$(tr -d '\r' <"$drive/logs/$run.txt" 2>/dev/null)
    check "target $directory + $file: refused (exit code 67, got $code), nothing called, nothing changed" \
        '[ "$code" = 67 ] && [ -z "$(calls)" ] && [ "$(snapshot)" = "$pristine" ] &&
         logged "Could not install: the target configuration file ${directory%\\}" &&
         logged "(KMR_CFGDIR and KMR_CFGFILE) is the new configuration file KMR_NEWCFG."'
done <<EOF
${engine_win,,}\\setup#TELUX32.CFG
$engine_win\\SETUP\\#telux32.cfg
$engine_win\\SAMPLES\\..\\Setup#Telux32.Cfg
EOF

echo "== the reference: a clean install and an uninstall"
msi /i engine_setup_1.msi
check "reference install: exit code 0 (got $code)" '[ "$code" = 0 ]'
msi /x engine_setup_1.msi
check "reference uninstall: exit code 0 (got $code)" '[ "$code" = 0 ] && [ -z "$(uninstall_entries)" ]'
reference=$(snapshot)
# Back to a clean machine: the uninstall leaves the engine's shared configuration.
wine reg delete 'HKLM\Software\Velmora' /f >/dev/null 2>&1
rm -f "$engine/TELUX32.CFG" "$engine/TELUX32.CFG.aliases"
check "a clean machine again" '[ "$(snapshot)" = "$pristine" ] && [ -z "$(record_ids)" ] && [ -z "$(private_folders)" ]'

echo "== an install killed inside MergeCfg"
start_held MergeCfg /i engine_setup_1.msi
# Another install meanwhile (Wine runs two at once; Windows would queue it) must
# leave a record of a run that is still going alone; its f2 cannot have the
# engine's lock (a short wait, for tests only) and it rolls back.
KMRINS32_TEST_LOCK_WAIT_MS=500 msi /i engine_setup_1.msi
check "while it runs: another install leaves its record alone, and fails on the lock (got $code)" \
    '[ "$code" = 1603 ] && [ "$(record_ids | grep -c .)" = 1 ] &&
     logged "KMRMSI: the rollback record $(record_ids) belongs to a run that is still going (process $inside); left alone"'
kill_held
dead=$(record_ids)
check "killed run: its armed record stays, with its private folder and the library's value" \
    '[ "$(wc -w <<<"$dead")" = 1 ] && [ "$(reg_value "$records\\$dead" Armed)" = 0x1 ] &&
     [ "$(private_folders | wc -l)" = 1 ] && [ -e "$(private_folders)/KMRINS32.DLL" ] &&
     [ "$(reg_value "HKLM\\Software\\Velmora\\Database Engine" CONFIGFILE01)" = "$new_win" ] &&
     [ "$(reg_value "HKLM\\Software\\Velmora\\Database Engine" "KMRINS32 Install In Progress")" != "<absent>" ]'
killed=$(snapshot)
folder=$(private_folders)

# The record changed, or copied under another name: reported and not followed,
# and an install that fails (a failed merge) leaves the machine and the record as
# they were. (Each row: name, record, change, undo, the reason in the log; while
# the copy is there, the record itself is changed too, or that run would mend it.)
genuine=$(record_text "$dead")
key="$records\\$dead"
path0=$(reg_value "$key" File0Path)
copy=00112233445566778899aabbccddeeff
export KMRSTUB_ANSWERS=MergeCfg=3
while IFS='#' read -r name id change undo reason; do
    eval "$change" >/dev/null 2>&1
    changed=$(record_text "$id")
    msi /i engine_setup_1.msi
    check "$name: exit code 1603 (got $code), the machine as the killed run left it" \
        '[ "$code" = 1603 ] && [ "$(snapshot)" = "$killed" ] && [ -d "$folder" ]'
    check "$name: reported, not followed, and left as it is" \
        'logged "KMRMSI: !! the rollback record $id is not as KMRMSI.DLL makes it ($reason" &&
         ! logged "KMRMSI: dead run" && [ -n "$changed" ] && [ "$(record_text "$id")" = "$changed" ]'
    eval "$undo" >/dev/null 2>&1
    check "$name: the dead run's record is as it was made" '[ "$(record_text "$dead")" = "$genuine" ]'
done <<EOF
a changed field#$dead#wine reg add "\$key" /v File0Path /t REG_SZ /d 'C:\\planted.txt' /f#wine reg add "\$key" /v File0Path /t REG_SZ /d "\$path0" /f#its check value does not match
a value it never writes#$dead#wine reg add "\$key" /v Extra /t REG_DWORD /d 1 /f#wine reg delete "\$key" /v Extra /f#it holds a value that KMRMSI.DLL does not write, or of another type: Extra
a copy in a key of another's#$copy#wine reg copy "\$key" "\$records\\\\\$copy" /f && wine reg add "\$key" /v Extra /t REG_DWORD /d 1 /f#wine reg delete "\$records\\\\\$copy" /f; wine reg delete "\$key" /v Extra /f#its key's owner or access list
EOF
unset KMRSTUB_ANSWERS

echo "== the next install puts the dead run back"
msi /i engine_setup_1.msi
check "next install: exit code 0 (got $code)" '[ "$code" = 0 ]'
check "next install: locate found the engine's file as the target, not the killed run's new file" \
    'logged "KMRMSI: locate: KMR_CFGDIR = $engine_win" && calls | grep -qxF "MergeCfg|$new_win|***|$target_win|1|1|0009"'
check "next install: it logged the dead run, put its changes back and removed its record and folder" \
    'logged "KMRMSI: dead run $dead: its record was made by process $inside, which has ended" &&
     logged "KMRMSI: rollback: removed the key HKLM\\Software\\Velmora, which this install created" &&
     logged "KMRMSI: dead run $dead: removed its private folder $(wine winepath -w "$folder" 2>/dev/null | tr -d "\r")" &&
     [ -z "$(record_ids)" ] && [ ! -e "$folder" ] && [ -z "$(private_folders)" ]'
check "next install: the dead run was put back before this run recorded" \
    '[ "$(grep -n "KMRMSI: dead run $dead: removed its private folder" <<<"$log" | cut -d: -f1)" -lt \
       "$(grep -n "KMRMSI: recorded for rollback" <<<"$log" | cut -d: -f1)" ]'
check "next install: CONFIGFILE01 names the engine's file, and no install is in progress" \
    '[ "$(reg_value "HKLM\\Software\\Velmora\\Database Engine" CONFIGFILE01)" = "$target_win" ] &&
     [ "$(reg_value "HKLM\\Software\\Velmora\\Database Engine" "KMRINS32 Install In Progress")" = "<absent>" ]'

echo "== uninstall"
msi /x engine_setup_1.msi
check "uninstall: exit code 0 (got $code)" '[ "$code" = 0 ] && [ -z "$(uninstall_entries)" ]'
now=$(snapshot)
check "the machine is as a clean install and uninstall leave it" '[ "$now" = "$reference" ]' ||
    diff <(echo "$reference") <(echo "$now") | head -20
check "no record and no private folder left" \
    '! wine reg query "HKLM\\Software\\KMRMSI" >/dev/null 2>&1 && [ -z "$(private_folders)" ]'

echo "== an install killed after f2, inside AddAlias, over the engine's configuration"
# What f2 changed goes back (RESOURCE, which this run gives otherwise), also when
# another process has the dead one's id by then; the next install fails on
# purpose (a failed merge), so that its own rollback leaves the machine as the
# dead run's put-back made it.
before=$(snapshot)
start_held AddAlias /i engine_setup_1.msi KMR_RESOURCE=0010
kill_held
dead=$(record_ids)
check "killed after f2: its record holds the state after f2, which changed RESOURCE" \
    '[ "$(wc -w <<<"$dead")" = 1 ] && [ "$(reg_value "$records\\$dead" After)" = 0x1 ] &&
     [ "$(reg_value "HKLM\\Software\\Velmora\\Database Engine" RESOURCE)" = 0010 ]'
# Its process id is given out again: the record, sealed anew, names a process
# that runs but started at another time.
reused=$(processes services.exe | head -1 | cut -d" " -f1)
reseal "$dead" "$reused"
export KMRSTUB_ANSWERS=MergeCfg=3
msi /i engine_setup_1.msi
unset KMRSTUB_ANSWERS
check "next install: exit code 1603 (got $code); it put back what the dead run's f2 changed and removed its record" \
    '[ "$code" = 1603 ] && [ -n "$reused" ] &&
     logged "KMRMSI: dead run $dead: its record was made by process $reused, which has ended" &&
     logged "KMRMSI: rollback: put back the value RESOURCE of HKLM\\Software\\Velmora\\Database Engine" &&
     logged "KMRMSI: dead run $dead: its private folder" && logged "is gone already" && [ -z "$(record_ids)" ]'
now=$(snapshot)
check "the machine is as before the killed run" '[ "$now" = "$before" ]' ||
    diff <(echo "$before") <(echo "$now") | head -20
# KmrInstall's own folder went when it ended; the alias action's, which no record
# names, stays.
check "the killed alias action's private folder stays, alone" \
    '[ "$(private_folders | wc -l)" = 1 ] && [ -e "$(private_folders)/KMRINS32.DLL" ]'
rm -rf "$(private_folders)"

echo "== a dead run after which another install has run"
# What a setup without KMRMSI.DLL does after the run died: the library's own mend
# (CONFIGFILE01 back to the target, its in-progress value gone), another
# product's library directory at the head of DLLPATH and its RESOURCE, which
# the dead run had changed too. The next install must then put back nothing of
# the dead run, so that nothing of that setup is lost.
engine_key='HKLM\Software\Velmora\Database Engine'
for operation in MergeCfg AddAlias; do
    start_held "$operation" /i engine_setup_1.msi KMR_RESOURCE=0010
    kill_held
    dead=$(record_ids)
    wine reg delete "$engine_key" /v "KMRINS32 Install In Progress" /f >/dev/null 2>&1
    wine reg add "$engine_key" /v CONFIGFILE01 /d "$target_win" /f >/dev/null 2>&1
    wine reg add "$engine_key" /v DLLPATH /d "C:\\cross\\libB;$(reg_value "$engine_key" DLLPATH)" /f >/dev/null 2>&1
    wine reg add "$engine_key" /v RESOURCE /d 0011 /f >/dev/null 2>&1
    msi /i engine_setup_1.msi
    check "killed in $operation, another install since: the next one succeeds (got $code) and leaves that install's work" \
        '[ "$code" = 0 ] && [ -n "$dead" ] && logged "KMRMSI: dead run $dead: " &&
         logged "another install has run since, and what the run changed is left as that install made it" &&
         ! logged "KMRMSI: dead run $dead: it is put back" && ! logged "KMRMSI: rollback: " && grep -qF "C:\\cross\\libB" <<<"$(reg_value "$engine_key" DLLPATH)"'
    check "killed in $operation, another install since: its record and KmrInstall's private folder are gone" \
        '[ -z "$(record_ids)" ] && { [ "$operation" != MergeCfg ] || [ -z "$(private_folders)" ]; }'
    msi /x engine_setup_1.msi
    rm -rf "$(private_folders)"  # the alias action's, when it was killed there
done

echo "killed msiexec ($WINEARCH prefix): $passed passed, $failed failed"
# The verbose logs outlive the prefix when a check failed.
if [ "$failed" != 0 ]; then
    rm -rf "$build/killed_run_logs" && cp -r "$drive/logs" "$build/killed_run_logs" &&
        echo "the verbose logs are in $build/killed_run_logs"
fi
[ "$failed" = 0 ]

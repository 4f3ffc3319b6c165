#!/usr/bin/env bash
# Checks the built KMRINS32.DLL: its three exports by name and ordinal, that it
# imports only DLLs found on every Windows, and that it carries its version.
set -u
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

base=$(sed -nE 's/.*Ordinal Base ([0-9]+).*/\1/p' <<<"$dump" | head -1)
# "[Ordinal/Name Pointer] Table" rows read "[index] name"; the ordinal is index + base.
exports=$(awk -v base="${base:-0}" '/\[Ordinal\/Name Pointer\] Table/{t=1;next}
    t&&/^[ \t]*\[/{gsub(/[\[\]]/," "); print $1+base, $2; next} t{t=0}' <<<"$dump")
echo "exports (ordinal name): $(tr '\n' ' ' <<<"$exports")"
check "exports are exactly f1, f2, f3 at ordinals 1, 2, 3" '[ "$(tr "\n" " " <<<"$exports")" = "1 f1 2 f2 3 f3 " ]'
imports=$(grep -E '^\s*DLL Name:' <<<"$dump" | awk '{print toupper($3)}' | sort -u | tr '\n' ' ')
echo "imports: $imports"
for d in $imports; do
    check "import $d is a system DLL" 'case $d in KERNEL32.DLL|USER32.DLL|ADVAPI32.DLL|MSVCRT.DLL) true;; *) false;; esac'
done
check "version resource with the original file name" 'LC_ALL=C grep -aq "O.r.i.g.i.n.a.l.F.i.l.e.n.a.m.e" "$dll" && LC_ALL=C grep -aq "K.M.R.I.N.S.3.2...D.L.L" "$dll"'
check "32-bit PE" 'grep -q "file format pei-i386" <<<"$dump"'
exit $fail

#!/usr/bin/env bash
# Makes the kit that an installer author downloads, build/dist/kmrins32-VERSION.zip:
# the DLL, both headers, the import libraries (mingw's libKMRINS32.a and the
# MSVC-format KMRINS32.lib), the reference pages and the example NSIS setup,
# with SHA256SUMS. VERSION is the project version in CMakeLists.txt, the same
# as the DLL's version resource.
#   package.sh           makes the kit
#   package.sh --check   makes it, then checks it: contents, checksums, version,
#                        the MSVC-format library (a C host linked with lld-link
#                        and run under Wine) and the example setup built from it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
KMR_NEED_KIT=1 bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" win32 >/dev/null

version=$(sed -nE 's/^project\(KMRINS32 VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no project version in CMakeLists.txt" >&2; exit 1; }
name=kmrins32-$version
dist=$build/dist
kit=$dist/$name
rm -rf "$kit" "$dist/$name.zip"
mkdir -p "$kit/include" "$kit/lib" "$kit/docs" "$kit/examples/nsis"
cp "$build/win32/KMRINS32.DLL" "$kit/"
cp "$root/include/kmrins32.h" "$root/include/kmrins32.nsh" "$kit/include/"
cp "$build/win32/libKMRINS32.a" "$kit/lib/"
# Decorated stdcall symbols (_f1@4) bound to the undecorated exports (f1), as Visual C++ links them.
llvm-dlltool -m i386 -k -d "$root/src/exports/KMRINS32.def" -D KMRINS32.DLL -l "$kit/lib/KMRINS32.lib"
for page in "$root"/docs/*.md; do
    # The reference host's script format is about a tool the kit does not hold.
    [ "$(basename "$page")" = scripts.md ] || cp "$page" "$kit/docs/"
done
cp -r "$root/examples/nsis/." "$kit/examples/nsis/"
(cd "$kit" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
(cd "$dist" && rm -f "$name.zip" && zip -qrX "$name.zip" "$name")
echo "kit: $dist/$name.zip"
[ "${1:-}" = --check ] || exit 0

# ---- the checks
failed=0 checks=0
check() {
    checks=$((checks + 1))
    if eval "$2"; then echo "kit ok: $1"; else echo "kit FAILED: $1"; failed=1; fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$dist/$name.zip" -d "$work"
got=$(cd "$work/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
for file in KMRINS32.DLL SHA256SUMS include/kmrins32.h include/kmrins32.nsh lib/libKMRINS32.a lib/KMRINS32.lib \
    docs/f1.md docs/f2.md docs/f3.md docs/nsis.md examples/nsis/engine_setup.nsi examples/nsis/files/TELUX32.CFG; do
    check "holds $file" '[[ " $got" == *" $file "* ]]'
done
check "SHA256SUMS covers every other file and each sum holds" \
    '[ "$(cut -c67- "$work/$name/SHA256SUMS" | tr "\n" " ")" = "$(sed "s/SHA256SUMS //" <<<"$got")" ] &&
     (cd "$work/$name" && sha256sum --quiet -c SHA256SUMS)'
check "the DLL is the one built" 'cmp -s "$work/$name/KMRINS32.DLL" "$build/win32/KMRINS32.DLL"'
utf16_version=$(sed 's/./&\\x00/g' <<<"$version")
check "the DLL's version resource reads $version" \
    'LC_ALL=C grep -aqP "F\x00i\x00l\x00e\x00V\x00e\x00r\x00s\x00i\x00o\x00n\x00\x00\x00(\x00\x00)?$utf16_version\x00\x00" "$work/$name/KMRINS32.DLL"'
imports=$(llvm-readobj --coff-imports "$work/$name/lib/KMRINS32.lib")
check "KMRINS32.lib binds _f1@4, _f2@4, _f3@4 to the undecorated exports" \
    '[ "$(grep -c "Name type: undecorate" <<<"$imports")" = 3 ] &&
     for f in f1 f2 f3; do grep -q "Symbol: _$f@4" <<<"$imports" || exit 1; done'

# A host in C linked by lld-link, the Visual C++ linker's stand-in, against the
# MSVC-format library. Debian has no Visual C++ runtime, so the host is compiled
# for mingw's headers and linked without a runtime's startup code: a tiny entry
# point runs main, and printf and the like come from msvcrt.dll.
cat >"$work/entry.c" <<'EOF'
#include <windows.h>
int main(void);
void __main(void) {} /* the compiler's call for static constructors; C has none */
void __cdecl kmr_console_entry(void) { ExitProcess((UINT)main()); }
EOF
mingw=/usr/i686-w64-mingw32/lib
msvc_host="$build/win32/c_host_msvc.exe"
check "the C host links against KMRINS32.lib with lld-link" \
    'clang --target=i686-w64-windows-gnu -D__USE_MINGW_ANSI_STDIO=0 -I"$work/$name/include" -c "$root/tests/wine/c_host.c" -o "$work/c_host.obj" &&
     clang --target=i686-w64-windows-gnu -c "$work/entry.c" -o "$work/entry.obj" &&
     lld-link /nologo /nodefaultlib /safeseh:no /entry:kmr_console_entry /subsystem:console /out:"$msvc_host" \
         "$work/c_host.obj" "$work/entry.obj" "$work/$name/lib/KMRINS32.lib" "$mingw/libmsvcrt.a" "$mingw/libkernel32.a"'
check "that host runs under Wine with the DLL" \
    '(cd "$build/win32" && bash "$root/scripts/with-wine.sh" wine c_host_msvc.exe 2>&1 | tr -d "\r" | grep -q "passed, 0 failed$")'

# The example setup, built from the kit alone (with the stand-in as the engine's library).
cp "$work/$name/KMRINS32.DLL" "$work/$name/examples/nsis/"
cp "$build/win32/kmrstub.dll" "$work/$name/examples/nsis/KMRINST.DLL"
check "the example setup builds from the kit, Unicode and ANSI" \
    '(cd "$work/$name/examples/nsis" && makensis -V2 -WX engine_setup.nsi >/dev/null &&
      makensis -V2 -WX -DKMR_ANSI -DKMR_OUTFILE=engine_setup_ansi.exe engine_setup.nsi >/dev/null)'

if [ $failed = 0 ]; then echo "kit: all $checks checks passed"; else echo "kit: checks FAILED"; fi
exit $failed

#!/usr/bin/env bash
# Makes the kit that an installer author downloads, build/dist/kmrins32-VERSION.zip:
# the DLL, the headers, the import libraries (mingw's libKMRINS32.a and the
# MSVC-format KMRINS32.lib), the reference pages, the example NSIS setup, the
# stand-in for the engine's installation library, the scripts that run a setup
# in a Wine prefix of its own (wine/, with the test machine for kernels that run
# no 32-bit program) and README.txt, with SHA256SUMS. VERSION is the project
# version in CMakeLists.txt, the same as the DLL's version resource.
#   package.sh                   makes the kit
#   package.sh --sign PFX        signs the kit's DLLs with Authenticode (Debian's
#                                osslsigncode) before the checksums are written;
#                                the PFX's password is read from the environment
#                                variable KMR_SIGN_PASSWORD (unset or empty: a
#                                PFX without a password)
#     --timestamp URL            with --sign: a time-stamp server (RFC 3161) to
#                                count the signature in
#   package.sh --check           makes it, then checks it: contents, checksums,
#                                version, signatures when signed, the MSVC-format
#                                library (a C host linked with lld-link and run
#                                under Wine) and the example setup built from the
#                                kit alone and run under Wine
# Two runs on one commit give the same zip, byte for byte: every file's time is
# the commit's (SOURCE_DATE_EPOCH when set), the zip lists the files in one order.
# KMR_DIST_DIR puts the kit elsewhere than build/dist.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go

sign_pfx="" timestamp_url="" do_check=0
while [ $# -gt 0 ]; do
    case "$1" in
    --sign) sign_pfx=${2:?package: --sign needs the PFX file}; shift 2 ;;
    --timestamp) timestamp_url=${2:?package: --timestamp needs a URL}; shift 2 ;;
    --check) do_check=1; shift ;;
    *) echo "usage: package.sh [--sign PFX [--timestamp URL]] [--check]" >&2; exit 2 ;;
    esac
done
if [ -n "$sign_pfx" ]; then
    [ -f "$sign_pfx" ] || { echo "package: no such PFX file: $sign_pfx" >&2; exit 2; }
    sign_pfx=$(cd "$(dirname "$sign_pfx")" && pwd)/$(basename "$sign_pfx")
fi
[ -z "$timestamp_url" ] || [ -n "$sign_pfx" ] || { echo "package: --timestamp goes with --sign" >&2; exit 2; }

KMR_NEED_KIT=1 KMR_NEED_WINE=$do_check bash "$root/scripts/setup.sh"
# Only what the kit holds: its checks need no test program.
bash "$root/scripts/build.sh" win32 KMRINS32 kmrins32_import kmrstub KMRMSI kmrcheck_unicode kmrcheck_ansi >/dev/null

version=$(sed -nE 's/^project\(KMRINS32 VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no project version in CMakeLists.txt" >&2; exit 1; }
# The time every file of the kit carries: the commit's, so that the zip depends on nothing else.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}
name=kmrins32-$version
dist=${KMR_DIST_DIR:-$build/dist}
kit=$dist/$name
win32=$build/win32
rm -rf "$kit" "$dist/$name.zip"
mkdir -p "$kit"

# The kit's files, each "SOURCE|PLACE IN THE KIT"; a folder is copied whole.
kit_files=(
    "$win32/KMRINS32.DLL|KMRINS32.DLL"
    "$root/include/kmrins32.h|include/kmrins32.h"
    "$root/include/kmrins32_args.h|include/kmrins32_args.h"
    "$root/include/kmrins32.nsh|include/kmrins32.nsh"
    "$win32/include/kmrins32_args.nsh|include/kmrins32_args.nsh"
    "$win32/nsis_plugins/x86-unicode/KMRCHECK.DLL|plugins/x86-unicode/KMRCHECK.DLL"
    "$win32/nsis_plugins/x86-ansi/KMRCHECK.DLL|plugins/x86-ansi/KMRCHECK.DLL"
    "$win32/libKMRINS32.a|lib/libKMRINS32.a"
    "$root/docs/f1.md|docs/f1.md"
    "$root/docs/f2.md|docs/f2.md"
    "$root/docs/f3.md|docs/f3.md"
    "$root/docs/nsis.md|docs/nsis.md"
    "$root/docs/troubleshooting.md|docs/troubleshooting.md"
    "$root/examples/nsis|examples/nsis"
    "$win32/kmrstub.dll|stand-in/KMRINST-STANDIN-DO-NOT-SHIP.DLL"
    "$win32/KMRMSI.DLL|KMRMSI.DLL"
    "$root/include/kmrins32.wxi|include/kmrins32.wxi"
    "$root/include/kmrins32_files.wxi|include/kmrins32_files.wxi"
    "$root/docs/msi.md|docs/msi.md"
    "$root/examples/msi|examples/msi"
    "$root/scripts/with-wine.sh|wine/with-wine.sh"
    "$root/scripts/wine-env.sh|wine/wine-env.sh"
    "$root/scripts/vm-build.sh|wine/vm-build.sh"
    "$root/scripts/vm-run.sh|wine/vm-run.sh"
    "$root/scripts/vm-init|wine/vm-init"
)
# The DLLs that --sign signs: those an author ships. The stand-in is never
# shipped, and a signature would only lend it trust it must not have.
kit_signed=(KMRINS32.DLL KMRMSI.DLL plugins/x86-unicode/KMRCHECK.DLL plugins/x86-ansi/KMRCHECK.DLL)

for entry in "${kit_files[@]}"; do
    source=${entry%%|*} place=${entry#*|}
    mkdir -p "$(dirname "$kit/$place")"
    cp -r "$source" "$kit/$place"
done
# Decorated stdcall symbols (_f1@4) bound to the undecorated exports (f1), as Visual C++ links them.
llvm-dlltool -m i386 -k -d "$root/src/exports/KMRINS32.def" -D KMRINS32.DLL -l "$kit/lib/KMRINS32.lib"
sed "s/@VERSION@/$version/g" "$root/docs/kit/README.txt" | sed 's/$/\r/' >"$kit/README.txt"

if [ -n "$sign_pfx" ]; then
    password=${KMR_SIGN_PASSWORD:-}
    for dll in "${kit_signed[@]}"; do
        sign=(osslsigncode sign -pkcs12 "$sign_pfx" -h sha256 -n "KMRINS32 $version"
              -in "$kit/$dll" -out "$kit/$dll.signed")
        [ -z "$timestamp_url" ] || sign+=(-ts "$timestamp_url")
        # The password goes through a pipe, never on a command line. osslsigncode
        # cannot read an empty one: a PFX without a password takes no option.
        [ -z "$password" ] || sign+=(-readpass -)
        if ! printf '%s' "$password" | "${sign[@]}" >/dev/null; then
            rm -rf "$kit"  # no kit rather than one signed in part
            echo "package: signing $dll failed (KMR_SIGN_PASSWORD holds the PFX's password; unset or empty for none)" >&2
            exit 1
        fi
        mv "$kit/$dll.signed" "$kit/$dll"
        echo "kit: signed $dll"
    done
fi

(cd "$kit" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
# Fixed modes and times, no extra fields, files in byte order, times in UTC.
find "$kit" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$kit" -exec touch -h -d "@$epoch" {} +
(cd "$dist" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$name.zip")
echo "kit: $dist/$name.zip"
[ $do_check = 1 ] || exit 0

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
expected=$({
    for entry in "${kit_files[@]}"; do
        source=${entry%%|*} place=${entry#*|}
        if [ -d "$source" ]; then (cd "$source" && find . -type f | sed "s|^\./|$place/|"); else echo "$place"; fi
    done
    printf '%s\n' README.txt SHA256SUMS lib/KMRINS32.lib
} | LC_ALL=C sort | tr '\n' ' ')
check "holds its files and no others" '[ "$got" = "$expected" ] || { echo "has:  $got"; echo "want: $expected"; exit 1; }'
check "README.txt names the version $version and every file but itself" \
    'grep -q "KMRINS32 $version" "$work/$name/README.txt" &&
     for f in $got; do [ "$f" = README.txt ] || grep -qF "$(basename "$f")" "$work/$name/README.txt" ||
         [[ "$f" == examples/nsis/files/* ]] || { echo "README.txt does not name $f"; exit 1; }; done'
check "SHA256SUMS covers every other file and each sum holds" \
    '[ "$(cut -c67- "$work/$name/SHA256SUMS" | tr "\n" " ")" = "$(sed "s/SHA256SUMS //" <<<"$got")" ] &&
     (cd "$work/$name" && sha256sum --quiet -c SHA256SUMS)'
if [ -z "$sign_pfx" ]; then
    check "the DLL is the one built" 'cmp -s "$work/$name/KMRINS32.DLL" "$win32/KMRINS32.DLL"'
    check "the custom-action DLL is the one built" 'cmp -s "$work/$name/KMRMSI.DLL" "$win32/KMRMSI.DLL"'
    check "the NSIS plugin is the one built, for Unicode and ANSI setups" \
        'for kind in unicode ansi; do
             cmp -s "$work/$name/plugins/x86-$kind/KMRCHECK.DLL" "$win32/nsis_plugins/x86-$kind/KMRCHECK.DLL" || exit 1
         done'
else
    for dll in "${kit_signed[@]}"; do
        check "$dll carries an Authenticode signature" \
            'sig="$work/${dll//\//_}.sig"
             osslsigncode extract-signature -in "$work/$name/$dll" -out "$sig" >/dev/null 2>&1 && [ -s "$sig" ]'
    done
fi
check "the stand-in is the one built, and unsigned" \
    'cmp -s "$work/$name/stand-in/KMRINST-STANDIN-DO-NOT-SHIP.DLL" "$win32/kmrstub.dll"'
utf16() { sed 's/./&\\x00/g' <<<"$1"; }
check "the stand-in's version resource says it is never to ship" \
    'LC_ALL=C grep -aqP "$(utf16 "for trying setups, never to ship")" "$work/$name/stand-in/KMRINST-STANDIN-DO-NOT-SHIP.DLL"'
utf16_version=$(utf16 "$version")
check "the DLL's version resource reads $version" \
    'LC_ALL=C grep -aqP "F\x00i\x00l\x00e\x00V\x00e\x00r\x00s\x00i\x00o\x00n\x00\x00\x00(\x00\x00)?$utf16_version\x00\x00" "$work/$name/KMRINS32.DLL"'
imports=$(llvm-readobj --coff-imports "$work/$name/lib/KMRINS32.lib")
check "KMRINS32.lib binds _f1@4, _f2@4, _f3@4 to the undecorated exports" \
    '[ "$(grep -c "Name type: undecorate" <<<"$imports")" = 3 ] &&
     for f in f1 f2 f3; do grep -q "Symbol: _$f@4" <<<"$imports" || exit 1; done'

# A host in C linked by lld-link, the Visual C++ linker's stand-in, against the
# MSVC-format library. Debian has no Visual C++ runtime, so the host is compiled
# for mingw's headers and linked without a runtime's startup code: a tiny entry
# point runs main, and printf and the like come from msvcrt.dll. It runs
# beside the kit's own DLL.
cat >"$work/entry.c" <<'EOF'
#include <windows.h>
int main(void);
void __main(void) {} /* the compiler's call for static constructors; C has none */
void __cdecl kmr_console_entry(void) { ExitProcess((UINT)main()); }
EOF
mingw=/usr/i686-w64-mingw32/lib
host_dir=$work/host
mkdir -p "$host_dir"
cp "$work/$name/KMRINS32.DLL" "$win32/kmrstub.dll" "$host_dir/"
check "the C host links against KMRINS32.lib with lld-link" \
    'clang --target=i686-w64-windows-gnu -D__USE_MINGW_ANSI_STDIO=0 -I"$work/$name/include" -c "$root/tests/wine/c_host.c" -o "$work/c_host.obj" &&
     clang --target=i686-w64-windows-gnu -c "$work/entry.c" -o "$work/entry.obj" &&
     lld-link /nologo /nodefaultlib /safeseh:no /entry:kmr_console_entry /subsystem:console /out:"$host_dir/c_host_msvc.exe" \
         "$work/c_host.obj" "$work/entry.obj" "$work/$name/lib/KMRINS32.lib" "$mingw/libmsvcrt.a" "$mingw/libkernel32.a"'
check "that host runs under Wine with the kit's DLL" \
    '(cd "$host_dir" && bash "$root/scripts/with-wine.sh" wine c_host_msvc.exe 2>&1 | tr -d "\r" | grep -q "passed, 0 failed$")'

# The example setup, built from the kit alone, with the kit's stand-in as the
# engine's installation library, then run as an author would rehearse it.
example=$work/$name/examples/nsis
standin=../../stand-in/KMRINST-STANDIN-DO-NOT-SHIP.DLL  # as the kit's README shows it
check "the example setup builds from the kit, Unicode and ANSI" \
    '(cd "$example" && makensis -V2 -WX "-DKMR_INSTLIB=$standin" engine_setup.nsi >/dev/null &&
      makensis -V2 -WX -DKMR_ANSI "-DKMR_INSTLIB=$standin" -DKMR_OUTFILE=engine_setup_ansi.exe engine_setup.nsi >/dev/null)'
check "both setups install, fail a merge the stand-in is told to fail, refuse a long alias and uninstall under Wine" \
    '(cd "$example" && bash "$root/scripts/with-wine.sh" bash "$root/tests/kit/rehearse.sh" engine_setup.exe engine_setup_ansi.exe)'

# The example Windows Installer package, built by wixl from the kit alone, with
# the kit's stand-in as the engine's installation library beside the example's
# language drivers.
msi_bin=$work/msi_bin msi_engine=$work/msi_engine
mkdir -p "$msi_bin" "$msi_engine"
cp "$work/$name/KMRMSI.DLL" "$msi_bin/"
cp "$work/$name/stand-in/KMRINST-STANDIN-DO-NOT-SHIP.DLL" "$msi_engine/KMRINST.DLL"
cp "$work/$name/examples/nsis/files/"*.RXL "$msi_engine/"
check "the example package builds from the kit with wixl, its rollback and commit actions and shared files set" \
    '(cd "$work/$name/examples/msi" &&
      wixl -a x86 -D KmrBin="$(realpath --relative-to=. "$msi_bin")" \
          -D KmrEngineSource="$(realpath --relative-to=. "$msi_engine")" -D EngineVersion=$version -I ../../include \
          -o "$work/engine_setup.msi" engine_setup.wxs && bash wixl_finish.sh "$work/engine_setup.msi") &&
     actions=$(msiinfo export "$work/engine_setup.msi" CustomAction) &&
     grep -qP "^KmrInstallRollback\t3329\t" <<<"$actions" && grep -qP "^KmrInstallCommit\t3585\t" <<<"$actions" &&
     [ "$(msiinfo export "$work/engine_setup.msi" Component | grep -cP "^KmrEngine\w+\t\S+\tINSTALLDIR\t8\t")" = 4 ]'

if [ $failed = 0 ]; then echo "kit: all $checks checks passed"; else echo "kit: checks FAILED"; fi
exit $failed

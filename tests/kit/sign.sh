#!/usr/bin/env bash
# Signs the kit with a throw-away code-signing certificate made here with
# openssl, and checks the signed kit: osslsigncode verifies each DLL at the
# kit's root against that certificate, the signed KMRINS32.DLL has the same
# exports as the one built and still loads and runs under Wine (package.sh
# --check runs a host with it), and a wrong password makes no kit. The same
# certificate in a PFX without a password signs with KMR_SIGN_PASSWORD empty
# or unset, and the PFX with a password makes no kit without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kmr-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=KMRINS32 throw-away test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
export KMR_SIGN_PASSWORD="throw away $$"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.pfx" \
    -passout env:KMR_SIGN_PASSWORD
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/open.pfx" -passout pass:

failed=0 checks=0
check() {
    checks=$((checks + 1))
    if eval "$2"; then echo "signing ok: $1"; else echo "signing FAILED: $1"; failed=1; fi
}
check "package.sh --sign makes a kit that passes its checks" \
    'KMR_DIST_DIR="$work/dist" bash "$root/scripts/package.sh" --sign "$work/signer.pfx" --check >"$work/package.log" 2>&1 ||
     { cat "$work/package.log"; exit 1; }'
kit=$(cd "$work/dist" && ls -d kmrins32-*/ | head -1)
kit=$work/dist/${kit%/}
# The DLLs at the kit's root are the ones an author ships, and are signed.
for dll in "$kit"/*.DLL; do
    check "osslsigncode verifies $(basename "$dll") against the certificate" \
        'osslsigncode verify -CAfile "$work/cert.pem" -in "$dll" >"$work/verify.log" 2>&1 ||
         { cat "$work/verify.log"; exit 1; }'
done
check "the signed DLL is the built one with a signature added" \
    '! cmp -s "$kit/KMRINS32.DLL" "$build/win32/KMRINS32.DLL" &&
     ! osslsigncode extract-signature -in "$build/win32/KMRINS32.DLL" -out "$work/none.sig" >/dev/null 2>&1'
exports() {
    i686-w64-mingw32-objdump -p "$1" | awk '/^The Export Tables/ {on = 1} /^PE File Base Relocations/ {on = 0} on'
}
check "the signed DLL has the same exports as the one built" \
    '[ -n "$(exports "$kit/KMRINS32.DLL")" ] && [ "$(exports "$kit/KMRINS32.DLL")" = "$(exports "$build/win32/KMRINS32.DLL")" ]'
check "the stand-in stays unsigned" \
    '! osslsigncode extract-signature -in "$kit/stand-in/KMRINST-STANDIN-DO-NOT-SHIP.DLL" -out "$work/standin.sig" >/dev/null 2>&1'
check "a wrong password makes no kit" \
    '! KMR_SIGN_PASSWORD=wrong KMR_DIST_DIR="$work/wrong" bash "$root/scripts/package.sh" --sign "$work/signer.pfx" >/dev/null 2>&1 &&
     ! ls "$work/wrong"/*.zip >/dev/null 2>&1'
check "without KMR_SIGN_PASSWORD a PFX with a password makes no kit, and the message names the variable" \
    '! env -u KMR_SIGN_PASSWORD KMR_DIST_DIR="$work/none" bash "$root/scripts/package.sh" --sign "$work/signer.pfx" \
         >/dev/null 2>"$work/none.log" &&
     ! ls "$work/none"/*.zip >/dev/null 2>&1 && grep -q KMR_SIGN_PASSWORD "$work/none.log"'

# A PFX without a password: KMR_SIGN_PASSWORD set and empty, and unset.
for password in empty unset; do
    if [ $password = empty ]; then with=(env KMR_SIGN_PASSWORD=); else with=(env -u KMR_SIGN_PASSWORD); fi
    dist=$work/open-$password
    check "a PFX without a password signs with KMR_SIGN_PASSWORD $password" \
        '"${with[@]}" KMR_DIST_DIR="$dist" bash "$root/scripts/package.sh" --sign "$work/open.pfx" >"$work/open.log" 2>&1 ||
         { cat "$work/open.log"; exit 1; }'
    for dll in "$dist"/kmrins32-*/*.DLL; do
        check "osslsigncode verifies $(basename "$dll") signed with KMR_SIGN_PASSWORD $password" \
            'osslsigncode verify -CAfile "$work/cert.pem" -in "$dll" >"$work/verify.log" 2>&1 ||
             { cat "$work/verify.log"; exit 1; }'
    done
done
if [ $failed = 0 ]; then echo "signing: all $checks checks passed"; else echo "signing: checks FAILED"; fi
exit $failed

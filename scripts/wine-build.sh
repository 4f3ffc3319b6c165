#!/usr/bin/env bash
# Builds Wine in its WoW64 mode (32-bit Windows programs inside a 64-bit
# process, no 32-bit Linux code at all) for a machine whose kernel runs no
# 32-bit program, into the folder that scripts/wine-env.sh names. It is done
# once per machine: every later run, CI's included, uses what is there.
#
# The source is Debian's own source package of Wine (the version below). Debian
# strips what upstream generates (icons, code-page tables, thunks, configure);
# those are made again by Debian's own generator steps in a throw-away root of
# the source's release (debootstrap), so that the system's packages stay as
# they are. Wine itself is then built on this machine with its compilers and
# nothing but the C library: no graphics, sound or font stacks, no Wine tests.
#   wine-build.sh          builds, unless a finished build is there
#   wine-build.sh --force  builds again
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/wine-env.sh"

[ "${1:-}" = --force ] && rm -rf "$KMR_WOW64_DIR"
if kmr_wow64_built; then
    echo "wine-build: $KMR_WOW64_DIR is built already"
    exit 0
fi
[ "$(id -u)" = 0 ] || {
    echo "wine-build: the generator root needs root (debootstrap, chroot); run as root" >&2
    exit 1
}

mirror=$(kmr_debian_mirror)
work=$KMR_WINE_HOME/build-$KMR_WOW64_NAME
rm -rf "$work"
mkdir -p "$work"
log=$work/build.log
began=$(date +%s)
say() { echo "wine-build: [$(( ($(date +%s) - began) / 60 )) min $(( ($(date +%s) - began) % 60 )) s] $*"; }
fail() {
    say "FAILED: $1 (full output in $log)" >&2
    grep -E 'error|Error|\*\*\*' "$log" | tail -20 | cut -c1-300 >&2
    exit 1
}
# run TITLE COMMAND...: the command's output goes to the log; while it runs, a
# line each minute says how far it got, so a long build is seen to move.
run() {
    local title=$1
    shift
    say "$title"
    : >"$log.stage"
    "$@" >"$log.stage" 2>&1 &
    local pid=$! n=0
    while kill -0 "$pid" 2>/dev/null; do
        sleep 2
        n=$((n + 1))
        if [ $((n % 30)) = 0 ]; then
            local compiled
            compiled=$(grep -cE '^(i686|x86_64)-w64-mingw32-gcc |^gcc ' "$log.stage" || true)
            [ "$compiled" != 0 ] || compiled=""
            say "  ... still $title${compiled:+ ($compiled files compiled)}"
        fi
    done
    local rc=0
    wait "$pid" || rc=$?
    cat "$log.stage" >>"$log"
    rm -f "$log.stage"
    [ $rc = 0 ] || fail "$title"
}

# 1. Debian's source package, fetched through a private apt list: the system's
#    own apt state is not touched.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/prefs"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $KMR_WOW64_RELEASE main" \
    >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/parts"
    -o "Dir::Etc::preferencesparts=$apt_dir/prefs" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
fetch_source() {
    apt-get "${apt_opts[@]}" update &&
        (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "wine=$KMR_WOW64_VERSION") &&
        (cd "$work" && dpkg-source -x ./wine_"$KMR_WOW64_VERSION".dsc src)
}
run "fetching Debian's wine $KMR_WOW64_VERSION source ($KMR_WOW64_RELEASE)" fetch_source
src=$work/src
# Three of Debian's patches are taken back: Debian builds against its packaged
# zlib for Windows (the bundled one needs no package), and the headers of its
# wineserver folder and version string are found only by a build inside the
# source tree.
for patch in system/zlib fixes/temporary-directory debianization/version-string; do
    patch -R -p1 -d "$src" <"$src/debian/patches/$patch.patch" >>"$log"
done

# 2. The generator root: the release's own Unicode data, Khronos registries and
#    image tools, which the generator steps expect in exactly these versions.
gen=$work/root
run "making a $KMR_WOW64_RELEASE root for the generator steps (debootstrap)" \
    debootstrap --variant=minbase "$KMR_WOW64_RELEASE" "$gen" "$mirror"
# in_root COMMAND...: runs a command in the generator root, with /proc there.
in_root() {
    mount -t proc proc "$gen/proc"
    local rc=0
    chroot "$gen" env -i HOME=/root PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@" || rc=$?
    umount "$gen/proc"
    return $rc
}
run "installing the generator tools in the root" in_root apt-get install -y --no-install-recommends \
    perl libxml-libxml-perl python3 dpkg-dev make gcc libc6-dev flex bison autoconf automake autotools-dev \
    unicode-data unicode-idna unicode-cldr-core khronos-api libvulkan-dev icoutils imagemagick librsvg2-bin \
    unzip sharutils xz-utils gettext libgettextpo-dev
mkdir -p "$gen/src"
cp -a "$src/." "$gen/src/"
cat >"$gen/generate.sh" <<'EOF'
set -eux
cd /src
./tools/make_unicode
./tools/make_requests
./tools/make_specfiles
(cd dlls/dsound && ./make_fir)
(cd dlls/opengl32 && ./make_opengl)
(cd dlls/winevulkan && ./make_vulkan -x /usr/share/vulkan/registry/vk.xml -X /usr/share/vulkan/registry/video.xml)
cp /usr/share/misc/config.sub /usr/share/misc/config.guess tools/
# The image links of Debian's rules: icons drawn from another module's picture.
sed -n 's/^\tln -sf \(\.\.\/\.\.\/[^ ]*\.svg\) \([^ ]*\.svg\)$/\1 \2/p' debian/rules |
    while read -r from to; do ln -sf "$from" "$to"; done
autoreconf -f
# The images (icons, cursors, bitmaps) come from their pictures through the
# build's own rules, which only a maintainer-mode tree has; it must be the
# source's own, so a copy is made, and the images are taken back from it.
rm -rf /images && cp -a /src /images && cd /images
touch /images/.before
# Maintainer mode asks for fontforge, which only the fonts need; they are not built.
printf '#!/bin/sh\nexit 1\n' >/usr/local/bin/fontforge && chmod +x /usr/local/bin/fontforge
./configure --enable-maintainer-mode --enable-win64 --disable-tests --without-x --without-freetype \
    --without-mingw --without-gettext >/images/configure.log 2>&1 || { tail -40 /images/configure.log; exit 1; }
targets=$(sed -nE 's/^([^#\t ][^: ]*\.(ico|bmp|cur)):.*/\1/p' Makefile | sort -u)
make -j"$(nproc)" $targets
find . -newer .before -type f \( -name '*.ico' -o -name '*.bmp' -o -name '*.cur' \) -exec cp --parents {} /src/ \;
EOF
run "generating what Debian strips (tables, thunks, images, configure)" in_root /bin/bash /generate.sh
rm -rf "$src"
mv "$gen/src" "$src"
rm -rf "$gen"

# 3. Wine for both Windows architectures, built here with this machine's
#    compilers; its Linux side is 64-bit alone and needs only the C library.
build=$work/build
mkdir -p "$build"
configure() {
    cd "$build" &&
        "$src/configure" --prefix="$KMR_WOW64_DIR" --enable-archs=i386,x86_64 --disable-tests \
            --without-x --without-wayland --without-freetype --without-fontconfig --without-gnutls \
            --without-dbus --without-cups --without-gstreamer --without-pulse --without-alsa --without-oss \
            --without-sdl --without-udev --without-usb --without-v4l2 --without-vulkan --without-opengl \
            --without-osmesa --without-krb5 --without-gssapi --without-pcap --without-pcsclite --without-sane \
            --without-gphoto --without-netapi --without-opencl --without-unwind --without-capi --without-ffmpeg \
            --without-xinerama --without-gettext --without-ldap --without-inotify
}
run "configuring Wine (both Windows architectures, WoW64 mode)" configure
# Wine's own headers first, as Debian builds them: a module that includes one
# before it is made would take mingw's header of the same name.
run "making Wine's headers" make -C "$build" -j"$(nproc)" include/all
run "building Wine on $(nproc) cores (about 20 min on 15 cores)" make -C "$build" -j"$(nproc)"
rm -rf "$KMR_WOW64_DIR.part"
run "installing into $KMR_WOW64_DIR" make -C "$build" install prefix="$KMR_WOW64_DIR.part"
took=$(($(date +%s) - began))
printf 'wine %s from Debian %s, WoW64 mode, built on %s cores in %s s\n' \
    "$KMR_WOW64_VERSION" "$KMR_WOW64_RELEASE" "$(nproc)" "$took" >"$KMR_WOW64_DIR.part/$KMR_WOW64_STAMP"
mv "$KMR_WOW64_DIR.part" "$KMR_WOW64_DIR"
rm -rf "$work"
say "done: $(cat "$KMR_WOW64_DIR/$KMR_WOW64_STAMP")"

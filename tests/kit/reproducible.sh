#!/usr/bin/env bash
# Builds the kit twice from clean, in two different folders a few seconds
# apart, and checks that the two kits are the same byte for byte: the DLLs,
# the import libraries, every other file and the zip itself. Nothing here sets
# SOURCE_DATE_EPOCH, and one set by the caller is dropped: each build takes
# the kit's time from its own copy's git history, as a builder's would. When
# run as root, the last build runs as another user (nobody), so that nothing
# of the builder's reaches the kit.
#   reproducible.sh          two builds here
#   reproducible.sh DIST     DIST holds a kit made by scripts/package.sh from
#                            these sources (scripts/test.sh gives build/dist):
#                            it is the first build, and one more is made here
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kmr-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the other user works in it too

# The sources as they stand: a clone of this commit with the working tree's
# files (what git tracks or would track) laid over it; outside git, everything
# but the build trees.
copy_tree() {
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git clone -q "$root" "$1"
        git -C "$1" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
        (cd "$root" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            tar --null -T - -cf -) | tar -xf - -C "$1"
    else
        mkdir -p "$1"
        (cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$1"
    fi
}
# as_builder LAST TREE COMMAND...: the last build as nobody when root can switch to it.
as_builder() {
    local last=$1 tree=$2
    shift 2
    if [ "$last" = 1 ] && [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
        mkdir -p "$work/home"
        chown -R 65534:65534 "$tree" "$work/home"
        HOME=$work/home setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}
# A SOURCE_DATE_EPOCH of the caller's would give both builds one time, and a
# link that wrote its time into the DLLs would then pass unseen: the builds
# here go without it. A kit given as DIST was made with it, so then both
# builds are made here.
if [ -n "${SOURCE_DATE_EPOCH+set}" ]; then
    [ $# = 0 ] || echo "reproducible: SOURCE_DATE_EPOCH is set, and $1 may have been made with it; both builds are made here"
    unset SOURCE_DATE_EPOCH
    set --
fi
[ "$(id -u)" = 0 ] || echo "reproducible: not root, so both builds are made by this user"
given=${1:+$(cd "$1" && pwd)}
trees=("$work/second-build/sources")
[ -n "$given" ] || trees=("$work/one/src" "${trees[@]}")
for tree in "${trees[@]}"; do copy_tree "$tree"; done
for i in "${!trees[@]}"; do
    tree=${trees[$i]}
    sleep 2  # each build starts at another second than the one before
    as_builder $((i == ${#trees[@]} - 1)) "$tree" \
        env KMR_BUILD_ROOT="$tree/build" bash "$tree/scripts/package.sh" >/dev/null
done

failed=0 checks=0
check() {
    checks=$((checks + 1))
    if eval "$2"; then echo "reproducible ok: $1"; else echo "reproducible FAILED: $1"; failed=1; fi
}
one=${given:-${trees[0]}/build/dist} second=${trees[-1]}/build/dist
zip=$(cd "$second" && ls kmrins32-*.zip)
kit=${zip%.zip}
for file in $(cd "$one/$kit" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); do
    case "$file" in *.DLL | *.dll | *.a | *.lib)
        check "$file is the same in both builds" 'cmp "$one/$kit/$file" "$second/$kit/$file"' ;;
    esac
done
check "every other file of the kit is the same" 'diff -r "$one/$kit" "$second/$kit"'
check "$zip is the same in both builds" 'cmp "$one/$zip" "$second/$zip"'
if [ $failed = 0 ]; then echo "reproducible: all $checks checks passed"; else echo "reproducible: checks FAILED"; fi
exit $failed

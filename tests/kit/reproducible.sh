#!/usr/bin/env bash
# Builds the kit twice from clean, in two different folders a few seconds
# apart, and checks that the two kits are the same byte for byte: the DLLs,
# the import libraries, every other file and the zip itself.
#   reproducible.sh          two builds here
#   reproducible.sh DIST     DIST holds a kit made by scripts/package.sh from
#                            these sources (scripts/test.sh gives build/dist):
#                            it is the first build, and one more is made here
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# The kit's times come from the commit; both builds are given the same one.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
work=$(mktemp -d "${TMPDIR:-/tmp}/kmr-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sources as they stand: what git tracks or would track (outside git:
# everything but the build trees).
copy_tree() {
    mkdir -p "$1"
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$root" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            tar --null -T - -cf -) | tar -xf - -C "$1"
    else
        (cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$1"
    fi
}
given=${1:+$(cd "$1" && pwd)}
trees=("$work/second-build/sources")
[ -n "$given" ] || trees=("$work/one/src" "${trees[@]}")
copy_tree "${trees[0]}"
for tree in "${trees[@]:1}"; do mkdir -p "$tree" && cp -a "${trees[0]}/." "$tree"; done  # one state of the sources
for tree in "${trees[@]}"; do
    sleep 2  # each build starts at another second than the one before
    KMR_BUILD_ROOT="$tree/build" bash "$tree/scripts/package.sh" >/dev/null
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

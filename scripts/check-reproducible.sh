#!/usr/bin/env bash
# Builds every package twice from the last commit and compares the bytes: two clones at
# different paths, built one after the other with scripts/package-deb.sh (the .deb, its
# -dbgsym package, the .tar.gz) and scripts/package-windows.sh (the .zip, the installer and
# the bill of materials beside it), the second with another time zone and umask. Prints the
# SHA-256 of each package from both builds; where they differ it shows where: diffoscope when
# it is installed (Debian's package diffoscope), otherwise the SHA-256 of every file inside the
# two packages and the list of their entries with modes, owners and times.
#
#   bash scripts/check-reproducible.sh [WORKDIR]     # WORKDIR: build-reproducible/
#
# Exit code 0 when every package is the same, 1 otherwise. About 45 minutes on two shared
# cores, once the Qt for Windows is there (scripts/windows-env.sh); not part of scripts/test.sh.
# Uncommitted changes are not built: commit first. The Qt for Windows comes from where the
# checkout's own scripts would find it (FLASHER_QT_WINDOWS_ARCHIVE, the shared folder beside
# the checkout, or the cache), so that both builds use the same one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mkdir -p "${1:-$root/build-reproducible}" && cd "${1:-$root/build-reproducible}" && pwd)"
started=$SECONDS

commit="$(git -C "$root" rev-parse HEAD)"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "check-reproducible: uncommitted changes are left out; building $commit" >&2
fi
if [ -z "${FLASHER_QT_WINDOWS_ARCHIVE:-}" ] && [ -z "${FLASHER_SHARED_DIR:-}" ] &&
    [ -d "$root/../shared/qt-windows" ]; then
    FLASHER_SHARED_DIR="$(cd "$root/../shared" && pwd)"
    export FLASHER_SHARED_DIR
fi

# Two clones whose paths differ in length and depth.
first="$work/first/firmware-flasher"
second="$work/second-build/a-longer-folder-name/src"
rm -rf "$work/first" "$work/second-build"

# Clones the commit into CLONE and builds its packages, copied to OUT with the build's log.
build() {
    local clone="$1" out="$2"
    git clone --quiet --no-checkout "$root" "$clone"
    git -C "$clone" checkout --quiet --detach "$commit"
    mkdir -p "$out"
    echo "== building $commit in $clone ($(date -u '+%H:%M:%S UTC'), TZ=${TZ:-unset}, umask $(umask))"
    if ! { bash "$clone/scripts/package-deb.sh" && bash "$clone/scripts/package-windows.sh"; } \
        >"$out/build.log" 2>&1; then
        tail -n 40 "$out/build.log"
        echo "check-reproducible: the build in $clone failed (log: $out/build.log)" >&2
        exit 1
    fi
    cp "$clone"/stage/*.deb "$clone"/stage/*.tar.gz "$clone"/build-package-windows/*-win64.zip \
        "$clone"/build-package-windows/*-win64.exe "$clone"/build-package-windows/*.spdx.json \
        "$out/"
}
build "$first" "$work/first/packages"
(TZ=Asia/Shanghai && export TZ && umask 002 && build "$second" "$work/second-build/packages")

# Every file of a package with its SHA-256, and its entries with their metadata.
contents() {
    local package="$1" dir
    dir="$(mktemp -d)"
    case "$package" in
    *.deb)
        dpkg-deb -x "$package" "$dir"
        dpkg-deb -I "$package" | sed 's/^/control: /'
        dpkg-deb -c "$package" | sed 's/^/entry: /' ;;
    *.tar.gz)
        tar -xzf "$package" -C "$dir"
        tar -tvzf "$package" | sed 's/^/entry: /'
        gzip -lv "$package" | sed 's/^/gzip: /' ;;
    *.zip)
        python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
            "$package" "$dir"
        zipinfo -v "$package" | grep -v '^  offset of' | sed 's/^/entry: /' ;;
    *.exe)
        7zz x -y -bd -o"$dir" "$package" >/dev/null
        7zz l "$package" | sed -n '/^---/,$p' | sed 's/^/entry: /' ;;
    esac
    (cd "$dir" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum | sed 's/^/file: /')
    rm -rf "$dir"
}

echo
echo "== SHA-256 of each package, first build and second build"
different=0
for a in "$work"/first/packages/*; do
    name="$(basename "$a")"
    [ "$name" != build.log ] || continue
    b="$work/second-build/packages/$name"
    hash_a="$(sha256sum "$a" | cut -d' ' -f1)"
    hash_b="$( [ -f "$b" ] && sha256sum "$b" | cut -d' ' -f1 || echo missing)"
    if [ "$hash_a" = "$hash_b" ]; then
        printf 'same       %s  %s\n' "$hash_a" "$name"
    else
        printf 'DIFFERENT  %s  %s\n           %s  (second build)\n' "$hash_a" "$name" "$hash_b"
        different=1
    fi
done

if [ "$different" -ne 0 ]; then
    for a in "$work"/first/packages/*; do
        name="$(basename "$a")"
        b="$work/second-build/packages/$name"
        if [ "$name" = build.log ] || [ ! -f "$b" ] || cmp -s "$a" "$b"; then
            continue
        fi
        echo
        echo "== where $name differs"
        if command -v diffoscope >/dev/null; then
            diffoscope --text - --max-text-report-size 200000 "$a" "$b" || true
        else
            diff <(contents "$a") <(contents "$b") || true
        fi
    done
fi
echo
echo "Two builds of $commit compared in $((SECONDS - started)) s:" \
    "$([ "$different" -eq 0 ] && echo "every package is the same" || echo "some packages differ")."
exit "$different"

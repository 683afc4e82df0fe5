#!/usr/bin/env bash
# Builds the Debian package the way Debian does (dpkg-buildpackage, debian/) from a clean copy
# of the source tree, makes the .tar.gz of the same installed tree, and checks what it made:
# lintian -EvIL +pedantic (any error, warning, info or pedantic tag that is not overridden in
# debian/ fails), appstreamcli validate --pedantic and desktop-file-validate (any message
# fails), and the bundled esptool of the unpacked .deb printing its version.
#
# Results in stage/: firmware-flasher_<version>_<arch>.deb, its -dbgsym package, the
# .buildinfo and .changes files, and firmware-flasher-<version>-Linux.tar.gz.
# Options are passed to CMake for both (e.g. -DFLASHER_BUILTIN_IMAGE=/path/to/image.bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The packages hold files with Chinese names (使用指南.html). CPack's libarchive converts file
# names through the locale's character set, and the C locale a fresh machine or a bare
# environment starts with has none for them: "Can't lstat". C.UTF-8 is on every Debian system.
export LC_ALL=C.UTF-8
# Besides what install-deps.sh always installs (python3 and the modules esptool imports, among
# them), Debian's packaging tools and the checks; a second CJK font for the package's choice.
"$root/scripts/install-deps.sh" debhelper dh-python dpkg-dev fakeroot lintian appstream \
    desktop-file-utils fonts-wqy-microhei

# One time for every file in both packages: the last commit's (or SOURCE_DATE_EPOCH as given),
# so that two builds of the same commit give the same bytes (scripts/check-reproducible.sh).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
    export SOURCE_DATE_EPOCH
fi

stage="$root/stage"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$stage"
mkdir -p "$stage" "$work/src"

# A clean tree: the files git knows (tracked, or new and not ignored), as they are now.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$work/src"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    # dpkg-deb keeps a time older than SOURCE_DATE_EPOCH: a file of a checkout older than the
    # last commit would keep its own.
    find "$work/src" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
fi

cmake_options=("$@")
if [ "${#cmake_options[@]}" -gt 0 ]; then
    # debian/rules passes FLASHER_CMAKE_ARGS on to CMake (split at spaces).
    export FLASHER_CMAKE_ARGS="${cmake_options[*]}"
fi
(cd "$work/src" && dpkg-buildpackage -us -uc -b)
mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$stage/"

# The .tar.gz of the same tree, from the same build, with the licences that the .deb keeps
# in its copyright file and the udev rule that dh_installudev installs in the .deb.
build_dir="$(echo "$work"/src/obj-*)"
cmake "$build_dir" -DFLASHER_INSTALL_LICENSES=ON -DFLASHER_INSTALL_UDEV_RULES=ON >/dev/null
(cd "$build_dir" && cpack -G TGZ -B "$work/cpack")
mv "$work"/cpack/*.tar.gz "$stage/"

# The checks. Each prints nothing when all is well.
changes="$(echo "$stage"/*.changes)"
deb="$(ls "$stage"/firmware-flasher_*.deb)"
echo "== lintian -EvIL +pedantic $(basename "$changes")"
# lintian leaves database files of its own (mldbm-elf-*) in the temporary folder: in ours.
TMPDIR="$work" lintian -EvIL +pedantic --fail-on error,warning,info,pedantic "$changes"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
findings=0
for file in "$unpacked"/usr/share/metainfo/*.metainfo.xml; do
    echo "== appstreamcli validate --pedantic $(basename "$file")"
    out="$(appstreamcli validate --pedantic --no-net "$file" 2>&1)" || findings=1
    printf '%s\n' "$out"
    # It prints one line of success and nothing else when nothing is found.
    [ "$(printf '%s\n' "$out" | grep -cv '^✔ Validation was successful\.$\|^$')" -eq 0 ] || findings=1
done
for file in "$unpacked"/usr/share/applications/*.desktop; do
    echo "== desktop-file-validate $(basename "$file")"
    out="$(desktop-file-validate "$file" 2>&1)" || findings=1
    [ -z "$out" ] || { printf '%s\n' "$out"; findings=1; }
done
echo "== the bundled esptool of the .deb"
version="$(env -i PATH=/usr/bin:/bin "$unpacked/usr/lib/firmware-flasher/esptool.exe" version)"
printf '%s\n' "$version"
[ "$version" = "$(printf 'esptool v5.3.1\n5.3.1')" ] || findings=1
echo "== the bills of materials (SPDX 2.3) in the .deb and the .tar.gz"
"$root/scripts/install-deps.sh" python3-jsonschema
python3 "$root/scripts/check-sbom.py" "$deb" "$stage"/*.tar.gz || findings=1
[ "$findings" -eq 0 ] || { echo "package-deb.sh: the checks above found problems" >&2; exit 1; }
ls -l "$stage"

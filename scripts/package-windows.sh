#!/usr/bin/env bash
# Makes the Windows packages on Debian 12: installs what is needed, cross-builds the program in
# release mode with MinGW-w64 and the Qt for Windows that scripts/windows-env.sh finds or builds
# (unpacked into the build folder), makes a .zip of the installed folder and an NSIS installer,
# each with its bill of materials (cmake/sbom.cmake), checks those (scripts/check-sbom.py) and the
# .zip's folders, then checks the installer under Wine (scripts/check-windows-installer.sh, with
# the stand-in esptool and the closedriver plugin built for Windows in check-tools/).
#
#   bash scripts/package-windows.sh [-DFLASHER_BUILTIN_IMAGE=/path/to/image.bin]
#                                   [-DFLASHER_WINDOWS_ESPTOOL=/path/to/esptool.exe]
#
# The packages land in build-package-windows/. Arguments go to CMake as they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The packages hold files with Chinese names (使用指南.html). CPack's libarchive converts file
# names through the locale's character set, and the C locale a fresh machine or a bare
# environment starts with has none for them: "Can't lstat". C.UTF-8 is on every Debian system.
export LC_ALL=C.UTF-8
build="$root/build-package-windows"
started=$SECONDS

# MinGW-w64 and Debian's Qt host tools build it, NSIS packs the installer, Wine runs it for the
# check, under a zh_CN.UTF-8 that localedef makes from the sources in locales.
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix qt6-base-dev-tools nsis \
    wine64 wine fonts-wine locales

# The Qt for Windows, unpacked into the build folder; no Wine prefix here, the installer check
# makes its own. An installed program finds its DLLs in its own folder or not at all, never on
# the build's WINEPATH.
FLASHER_WIN_NO_PREFIX=1 source "$root/scripts/windows-env.sh" "$build"
unset WINEPATH

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASHER_WERROR=ON \
    -DFLASHER_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$FLASHER_WIN_TOOLCHAIN" -DCMAKE_PREFIX_PATH="$FLASHER_WIN_QT" "$@"
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G "ZIP;NSIS")

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip="$build/firmware-flasher-$version-win64.zip"
installer="$build/firmware-flasher-$version-win64.exe"
echo
echo "== $zip ($(du -h "$zip" | cut -f1))"
cmake -E tar tf "$zip" | tee "$build/zip-files.txt"
# The folder the launcher names first, with its note, unless the package brings esptool itself.
bundled=""
grep -q '^-DFLASHER_WINDOWS_ESPTOOL=.' <(printf '%s\n' "$@") && bundled=1
if [ -z "$bundled" ]; then
    grep -qx "firmware-flasher-$version-win64/esptool/说明.txt" "$build/zip-files.txt" ||
        { echo "FAILED: the .zip holds no esptool\\说明.txt" >&2; exit 1; }
fi
echo "== $installer ($(du -h "$installer" | cut -f1))"

# The bills of materials in the .zip and the installer (and beside it): valid SPDX 2.3, listing
# exactly the packaged files with their hashes (7-Zip reads the installer).
"$root/scripts/install-deps.sh" python3-jsonschema 7zip
python3 "$root/scripts/check-sbom.py" "$zip" "$installer"

# The stand-in for esptool.exe and the plugin that drives the installed program, for the
# installer check of the esptool page and the first flash: a build of their own, in release
# mode like the package. A package that brings esptool itself has no such page.
check_tools=()
if [ -z "$bundled" ]; then
    tools="$build/check-tools"
    if ! { cmake -S "$root" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASHER_WERROR=ON \
            -DCMAKE_TOOLCHAIN_FILE="$FLASHER_WIN_TOOLCHAIN" -DCMAKE_PREFIX_PATH="$FLASHER_WIN_QT" &&
            cmake --build "$tools" -j "$(nproc)" --target fake_esptool closedriver; } \
            >"$tools.log" 2>&1; then
        tail -n 40 "$tools.log" >&2
        echo "FAILED: the stand-in esptool and the closedriver plugin (log: $tools.log)" >&2
        exit 1
    fi
    check_tools=("$tools/tests/fake_esptool.exe" "$tools"/tests/stress-plugins/generic/*.dll)
fi
"$root/scripts/check-windows-installer.sh" "$installer" "$build/installer-check" \
    "${check_tools[@]}"
echo "Windows packages made and checked in $((SECONDS - started)) s."

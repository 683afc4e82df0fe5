#!/usr/bin/env bash
# Builds Qt 6.4.2 (qtbase only) for Windows x86_64 from Debian's qt6-base source package,
# cross-compiled on Debian 12 with mingw-w64 (posix threads) and Debian's own host Qt 6.4.2
# tools (moc, rcc, uic), and packs the installed tree as WORKDIR/qt-6.4.2-mingw-x86_64.tar.xz.
# About 25 minutes on two idle cores. README.md beside this script says what is in it.
#
#   bash scripts/qt-windows/build-qt-windows.sh WORKDIR
#
# Settings: JOBS (2), NICE (10), SKIP_DEPS=1 (do not call scripts/install-deps.sh),
# CONFIGURE_ONLY=1. The archive appears only when everything before it has succeeded; the
# source brought once stays in WORKDIR/apt-source for a later run.
#
# The source comes from the Debian mirror the machine's apt already uses, through a sources
# list, package lists and cache of our own (-o options to apt-get): the machine's apt
# configuration stays as it is and it needs no deb-src entry. apt checks the mirror's signed
# Release file against debian-archive-keyring and every file against the hashes it lists; the
# files' SHA-256 sums are pinned below as well, so a different file is never built.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 WORKDIR" >&2; exit 2; }
top="$(mkdir -p "$1" && cd "$1" && pwd)"
srcdir="$top/src"
qtsrc="$srcdir/qtbase-everywhere-src-6.4.2"
build="$top/build"
prefix="$top/qt-6.4.2-mingw-x86_64"
toolchain="$here/mingw-w64-x86_64.cmake"
logs="$top/logs"
jobs="${JOBS:-2}"
niceness="${NICE:-10}"
aptsrc="$top/apt-source"
version=6.4.2+dfsg-10
dsc="$aptsrc/qt6-base_$version.dsc"
orig="$aptsrc/qt6-base_6.4.2+dfsg.orig.tar.xz"
debian="$aptsrc/qt6-base_$version.debian.tar.xz"
started=$SECONDS
mkdir -p "$logs"

# The build folder's path ends up in the DLLs' assertion texts and is overwritten there by one
# of the same length (step 5), which needs at least 16 characters.
if [ "${#srcdir}" -lt 16 ]; then
    echo "build-qt-windows: WORKDIR's path is too short: $top" >&2
    exit 2
fi

# Runs a step with its output in logs/NAME.log; on failure shows the end of that log.
step() {
    local name="$1"
    shift
    echo "build-qt-windows: $name (log: $logs/$name.log)"
    if ! nice -n "$niceness" "$@" >"$logs/$name.log" 2>&1; then
        tail -n 60 "$logs/$name.log" >&2
        echo "build-qt-windows: $name failed" >&2
        return 1
    fi
}

# ---------------------------------------------------------------- 1. packages
# The host Qt 6.4.2 (the same version as the target) gives moc, rcc, uic and the Qt6*Tools
# CMake packages that -qt-host-path uses.
if [ -z "${SKIP_DEPS:-}" ]; then
    "$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix mingw-w64-tools cmake \
        ninja-build perl python3 patch xz-utils qt6-base-dev qt6-base-dev-tools \
        debian-archive-keyring
fi

# ---------------------------------------------------------------- 2. source
sha256_ok() {
    sha256sum --quiet -c - <<SUMS
1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970  $dsc
4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e  $orig
d1a2621b1acb1606db7274ccdb96654564cea04af836c5b86da94e150714d16c  $debian
SUMS
}

# The mirror of the machine's own bookworm entry (deb.debian.org when it has none);
# FLASHER_DEBIAN_MIRROR overrides it.
debian_mirror() {
    local uri
    # $(REPO_URI) is apt's own placeholder, for apt to fill in, not the shell.
    # shellcheck disable=SC2016
    uri="$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Created-By: Packages' \
        2>/dev/null | head -n 1)"
    echo "${FLASHER_DEBIAN_MIRROR:-${uri:-http://deb.debian.org/debian/}}"
}

if ! sha256_ok >/dev/null 2>&1; then
    rm -rf "$aptsrc"
    mkdir -p "$aptsrc/lists/partial" "$aptsrc/cache/archives/partial"
    cat >"$aptsrc/deb-src.sources" <<SRC
Types: deb-src
URIs: $(debian_mirror)
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    aptopts=(-o Dir::Etc::SourceParts="$aptsrc" -o Dir::Etc::SourceList=/dev/null
             -o Dir::State::Lists="$aptsrc/lists" -o Dir::Cache="$aptsrc/cache")
    echo "build-qt-windows: bringing qt6-base $version from $(debian_mirror)"
    apt-get "${aptopts[@]}" update
    (cd "$aptsrc" && apt-get "${aptopts[@]}" source --download-only "qt6-base=$version")
    if ! sha256_ok; then
        echo "build-qt-windows: the downloaded source is not the one expected" >&2
        exit 1
    fi
fi

# ---------------------------------------------------------------- 3. patches
if [ ! -f "$qtsrc/.patched" ]; then
    rm -rf "$srcdir"
    mkdir -p "$srcdir"
    tar -C "$srcdir" -xf "$orig"
    tar -C "$srcdir" -xf "$debian" # -> $srcdir/debian
    # Debian's patches that matter here: the security fixes (gui, network, odbc) and the one
    # that keeps the build path out of QtBuildInternalsExtra.cmake. Left out: cross.patch
    # (would turn on androiddeployqt when cross-compiling), force_shared_libzstd (no zstd
    # here), the HPPA, M68k and armel ones (other CPUs), remove_privacy_breaches (docs only).
    for p in cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff \
             cve-2023-24607.patch build_path_embedded_qtbuildinternalsextra_cmake.patch; do
        (cd "$qtsrc" && patch -p1 --forward --silent <"$srcdir/debian/patches/$p")
    done
    # Debian's source leaves out src/3rdparty/wintab (wintab.h, pktdef.h): the windows
    # platform plugin's legacy Wintab tablet code becomes optional. QTabletEvent and pen
    # input through WM_POINTER stay.
    (cd "$qtsrc" && patch -p1 --forward --silent <"$here/patches/windows-plugin-optional-wintab.patch")
    touch "$qtsrc/.patched"
fi

# ---------------------------------------------------------------- 4. configure, build, install
rm -rf "$build" "$prefix"
mkdir -p "$build"
# -qt-host-path /usr with QT_HOST_PATH_CMAKE_DIR: Debian's host Qt keeps its CMake packages in
# /usr/lib/x86_64-linux-gnu/cmake and its tools in /usr/lib/qt6/libexec.
# -no-feature-direct2d1_1 drops only the extra direct2d platform plugin (it would need the
# wintab headers too). -no-feature-direct2d would not do: in 6.4.2 it leaves directwrite3 on
# while dropping QWindowsDirectWriteFontDatabase, and qwindows.dll then fails to link.
cd "$build"
step configure "$qtsrc/configure" \
    -prefix "$prefix" \
    -release -shared -opensource -confirm-license \
    -xplatform win32-g++ \
    -qt-host-path /usr \
    -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-pkg-config \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
    -no-feature-zstd \
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport \
    -no-feature-concurrent -no-feature-direct2d1_1 -no-feature-vulkan \
    -- \
    -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DMINGW_NO_WINE_EMULATOR=ON
[ -n "${CONFIGURE_ONLY:-}" ] && exit 0
step build cmake --build . --parallel "$jobs"
step install cmake --install .

# ---------------------------------------------------------------- 5. post-install
# The toolchain file goes inside the tree, and Qt's qt.toolchain.cmake (used by bin/qt-cmake)
# loads it from beside itself instead of the path it was built with.
cp "$toolchain" "$prefix/lib/cmake/Qt6/mingw-w64-x86_64.cmake"
# ${CMAKE_CURRENT_LIST_DIR} is CMake's, written into the file as it stands.
# shellcheck disable=SC2016
sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")|' \
    "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q 'CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake' "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"

# A release build without -g: stripping drops the COFF symbol tables and the few .debug_*
# sections of the mingw CRT objects (about 30% smaller). The import libraries stay as they are.
find "$prefix" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
# The build machine's folders stay out of the tree: text files name /opt instead, and the
# source paths in the DLLs' assertion texts become a path of the same length.
{ grep -rl "$top" "$prefix" || true; } | while read -r f; do
    case "$f" in
        *.dll) perl -pi -e "s|\Q$srcdir/\E|'/usr/src/qt6src/' . ('/' x (length('$srcdir/') - 16))|ge" "$f" ;;
        *) sed -i "s|$prefix|/opt/qt-6.4.2-mingw-x86_64|g; s|$top|/opt|g" "$f" ;;
    esac
done
cp "$here/README.md" "$prefix/README-qt-mingw.md"

# ---------------------------------------------------------------- 6. pack
tar -C "$top" -cf - qt-6.4.2-mingw-x86_64 | xz -T "$jobs" >"$top/qt-packing.tar.xz"
mv "$top/qt-packing.tar.xz" "$top/qt-6.4.2-mingw-x86_64.tar.xz"
elapsed=$((SECONDS - started))
echo "build-qt-windows: $top/qt-6.4.2-mingw-x86_64.tar.xz ($(du -h "$top/qt-6.4.2-mingw-x86_64.tar.xz" | cut -f1)) made in $((elapsed / 60)) min $((elapsed % 60)) s"

# shellcheck shell=bash
# (Sourced, never run: it has no #! line, and the directive above tells shellcheck its shell.)
# Sourced by the scripts that build, test or package the program for Windows:
#
#   source scripts/windows-env.sh [BUILD_DIR]      # BUILD_DIR defaults to build-win/
#
# It unpacks the cross-built Qt for Windows into BUILD_DIR once, and points Wine at a prefix
# inside BUILD_DIR, made on first use without prompts. The Qt comes from the first of:
#   FLASHER_QT_WINDOWS_ARCHIVE   a prebuilt qt-6.4.2-mingw-x86_64.tar.xz
#   ../shared/qt-windows/        the same archive in a shared folder beside the checkout
#                                (FLASHER_SHARED_DIR names another folder)
#   the cache                    built from Debian's qt6-base source by
#                                scripts/qt-windows/build-qt-windows.sh on first use (about
#                                25 minutes on two cores) into FLASHER_CACHE_DIR, by default
#                                ${XDG_CACHE_HOME:-~/.cache}/firmware-flasher/, and reused
# It sets:
#   FLASHER_WIN_BUILD      the build folder
#   FLASHER_WIN_QT         the unpacked Qt (bin/ holds its DLLs, plugins/ its plugins)
#   FLASHER_WIN_TOOLCHAIN  the CMake toolchain file (mingw-w64, Wine as the emulator)
#   FLASHER_WIN_RUNTIME    the folders of the mingw runtime DLLs
#   FLASHER_WIN_WINE       Wine's 64-bit loader: "$FLASHER_WIN_WINE" program.exe runs a program
#   WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES WINEPATH (Qt's bin/ and the mingw runtime)
#   WINELOADER
# and defines:
#   flasher_win_fresh_prefix   removes the prefix and makes a new one (done on sourcing when
#                              the prefix is missing, or when FLASHER_WIN_FRESH_PREFIX=1; not
#                              at all when FLASHER_WIN_NO_PREFIX=1)
#   flasher_win_start          starts a Wine server that stays up, with Wine's own services
#   flasher_win_stop           ends the prefix's wineserver and every program in it
#   flasher_win_path UNIX_PATH prints the path as a Windows program sees it (Z:\...)
#
# Wine passes no Unix variable named QT_* to a Windows program: set WINEQT_* instead
# (WINEQT_QPA_PLATFORM=offscreen arrives as QT_QPA_PLATFORM=offscreen).

flasher_win_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FLASHER_WIN_BUILD="$(mkdir -p "${1:-$flasher_win_root/build-win}" && cd "${1:-$flasher_win_root/build-win}" && pwd)"
FLASHER_WIN_QT="$FLASHER_WIN_BUILD/qt-6.4.2-mingw-x86_64"
FLASHER_WIN_TOOLCHAIN="$FLASHER_WIN_QT/lib/cmake/Qt6/mingw-w64-x86_64.cmake"
FLASHER_WIN_RUNTIME=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
export FLASHER_WIN_BUILD FLASHER_WIN_QT FLASHER_WIN_TOOLCHAIN

flasher_win_path() {
    local path="$1"
    printf 'Z:%s\n' "${path//\//\\}"
}

# Prints the archive of the Qt for Windows to use, building it into the cache when no prebuilt
# one is given. The cached archive's name carries a hash of the build script, the toolchain
# file and the patches, comments left out, so that changing any of them builds Qt again. The build runs in a
# folder of its own and the archive is renamed into place only when it is complete, under a
# lock, so that neither an interrupted build nor two runs at once leave a half-built Qt that a
# later run would take for whole.
flasher_win_qt_archive() {
    local shared="${FLASHER_SHARED_DIR:-$flasher_win_root/../shared}/qt-windows/qt-6.4.2-mingw-x86_64.tar.xz"
    if [ -n "${FLASHER_QT_WINDOWS_ARCHIVE:-}" ]; then
        [ -f "$FLASHER_QT_WINDOWS_ARCHIVE" ] || {
            echo "windows-env: FLASHER_QT_WINDOWS_ARCHIVE names no file: $FLASHER_QT_WINDOWS_ARCHIVE" >&2
            return 1
        }
        echo "$FLASHER_QT_WINDOWS_ARCHIVE"
        return
    fi
    if [ -f "$shared" ]; then
        echo "$shared"
        return
    fi
    local recipe="$flasher_win_root/scripts/qt-windows"
    local cache="${FLASHER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/firmware-flasher}"
    local key
    key="$(cd "$recipe" &&
        { sed '/^[[:space:]]*#/d' build-qt-windows.sh mingw-w64-x86_64.cmake && cat patches/*.patch; } |
        sha256sum | cut -c1-12)"
    local archive="$cache/qt-6.4.2-mingw-x86_64-$key.tar.xz"
    mkdir -p "$cache" || return 1
    (
        flock 9
        [ -f "$archive" ] && exit 0
        build_started=$SECONDS
        echo "windows-env: no prebuilt Qt for Windows (FLASHER_QT_WINDOWS_ARCHIVE or" \
            "../shared/qt-windows/): building it from Debian's qt6-base source into $cache," \
            "once (about 25 minutes on two cores)" >&2
        bash "$recipe/build-qt-windows.sh" "$cache/qt-build" >&2 || exit 1
        mv "$cache/qt-build/qt-6.4.2-mingw-x86_64.tar.xz" "$archive" || exit 1
        # The downloaded source stays for a later build; the 2 GB of build trees go.
        rm -rf "$cache/qt-build/src" "$cache/qt-build/build" "$cache/qt-build/qt-6.4.2-mingw-x86_64"
        find "$cache" -maxdepth 1 -name 'qt-6.4.2-mingw-x86_64-*.tar.xz' ! -path "$archive" -delete
        elapsed=$((SECONDS - build_started))
        echo "windows-env: Qt for Windows built in $((elapsed / 60)) min $((elapsed % 60)) s:" \
            "$archive" >&2
    ) 9>"$cache/qt-windows.lock" || return 1
    echo "$archive"
}

# Unpacked into a scratch folder first, so that an interrupted run never leaves half a Qt
# that a later run would take for whole; the marker names the archive it came from.
flasher_win_archive="$(flasher_win_qt_archive)" || return 1
flasher_win_origin="$flasher_win_archive $(stat -c '%s %Y' "$flasher_win_archive")"
if [ "$(cat "$FLASHER_WIN_QT/.unpacked" 2>/dev/null)" != "$flasher_win_origin" ]; then
    echo "windows-env: unpacking $flasher_win_archive into $FLASHER_WIN_BUILD"
    rm -rf "$FLASHER_WIN_QT" "$FLASHER_WIN_BUILD/qt-unpacking"
    mkdir -p "$FLASHER_WIN_BUILD/qt-unpacking"
    tar -C "$FLASHER_WIN_BUILD/qt-unpacking" -xJf "$flasher_win_archive" || return 1
    mv "$FLASHER_WIN_BUILD/qt-unpacking/qt-6.4.2-mingw-x86_64" "$FLASHER_WIN_QT"
    rmdir "$FLASHER_WIN_BUILD/qt-unpacking"
    echo "$flasher_win_origin" >"$FLASHER_WIN_QT/.unpacked"
fi

# Wine's 64-bit loader, called directly: Debian's wine wrapper takes the 32-bit one whenever
# wine32:i386 is installed, and that one fails on a kernel that runs no 32-bit programs.
# Everything run here is a 64-bit program.
FLASHER_WIN_WINE=wine
if [ -x /usr/lib/wine/wine64 ]; then
    FLASHER_WIN_WINE=/usr/lib/wine/wine64
    export WINELOADER="$FLASHER_WIN_WINE"
fi
export FLASHER_WIN_WINE
export WINEPREFIX="$FLASHER_WIN_BUILD/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs .NET or HTML, and Wine would offer to download them.
# No winemenubuilder: it would put menu entries, icons and file associations for whatever is
# installed in the prefix into the home folder (~/.local/share/applications, ~/.config/menus).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine keeps its server's socket in a folder under TMPDIR that outlives the server: the build
# folder's, not the machine's /tmp.
export TMPDIR="$FLASHER_WIN_BUILD/tmp"
mkdir -p "$TMPDIR"
WINEPATH="$(flasher_win_path "$FLASHER_WIN_QT/bin")"
for flasher_win_dir in "${FLASHER_WIN_RUNTIME[@]}"; do
    WINEPATH="$WINEPATH;$(flasher_win_path "$flasher_win_dir")"
done
export WINEPATH

# Wine starts its services (services.exe, rpcss.exe, ...) with the first program and keeps them
# while its server runs; they inherit that program's standard output. Started here, with
# nothing open, they cannot keep the output pipe of a test program open after it has ended
# (ctest would wait for it), and one server that stays up spares every program the start-up
# and a server that shuts down just as the next program starts.
flasher_win_start() {
    wineserver -p </dev/null >/dev/null 2>&1
    "$FLASHER_WIN_WINE" cmd /c exit </dev/null >/dev/null 2>&1
}

flasher_win_stop() {
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
}

flasher_win_fresh_prefix() {
    flasher_win_stop
    rm -rf "$WINEPREFIX"
    echo "windows-env: making the Wine prefix $WINEPREFIX"
    "$FLASHER_WIN_WINE" wineboot --init >/dev/null 2>&1 || return 1
    wineserver -w
    # A crashing program ends with its exit status instead of waiting on a dialog.
    "$FLASHER_WIN_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD \
        /d 0 /f >/dev/null 2>&1 || return 1
    # No display: windows that a test opens (the system's file dialog) are made all the same,
    # without one, whether or not DISPLAY names an X server.
    "$FLASHER_WIN_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        >/dev/null 2>&1 || return 1
    wineserver -w
    touch "$WINEPREFIX/.made"
}

if [ "${FLASHER_WIN_NO_PREFIX:-0}" = 1 ]; then
    :
elif [ "${FLASHER_WIN_FRESH_PREFIX:-0}" = 1 ] || [ ! -f "$WINEPREFIX/.made" ]; then
    flasher_win_fresh_prefix || return 1
fi

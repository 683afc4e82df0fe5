# Sourced by the scripts that build, test or package the program for Windows:
#
#   source scripts/windows-env.sh [BUILD_DIR]      # BUILD_DIR defaults to build-win/
#
# It unpacks the cross-built Qt from ../shared/qt-windows (beside the checkout) into BUILD_DIR
# once, and points Wine at a prefix inside BUILD_DIR, made on first use without prompts. It
# sets:
#   FLASHER_WIN_BUILD      the build folder
#   FLASHER_WIN_QT         the unpacked Qt (bin/ holds its DLLs, plugins/ its plugins)
#   FLASHER_WIN_TOOLCHAIN  the CMake toolchain file (mingw-w64, Wine as the emulator)
#   FLASHER_WIN_RUNTIME    the folders of the mingw runtime DLLs
#   WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES WINEPATH (Qt's bin/ and the mingw runtime)
# and defines:
#   flasher_win_fresh_prefix   removes the prefix and makes a new one (done on sourcing when
#                              the prefix is missing, or when FLASHER_WIN_FRESH_PREFIX=1)
#   flasher_win_start          starts a Wine server that stays up, with Wine's own services
#   flasher_win_stop           ends the prefix's wineserver and every program in it
#   flasher_win_path UNIX_PATH prints the path as a Windows program sees it (Z:\...)
#
# Wine passes no Unix variable named QT_* to a Windows program: set WINEQT_* instead
# (WINEQT_QPA_PLATFORM=offscreen arrives as QT_QPA_PLATFORM=offscreen).

flasher_win_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FLASHER_WIN_BUILD="$(mkdir -p "${1:-$flasher_win_root/build-win}" && cd "${1:-$flasher_win_root/build-win}" && pwd)"
flasher_win_shared="${FLASHER_SHARED_DIR:-$flasher_win_root/../shared}"
flasher_win_archive="$flasher_win_shared/qt-windows/qt-6.4.2-mingw-x86_64.tar.xz"
FLASHER_WIN_QT="$FLASHER_WIN_BUILD/qt-6.4.2-mingw-x86_64"
FLASHER_WIN_TOOLCHAIN="$FLASHER_WIN_QT/lib/cmake/Qt6/mingw-w64-x86_64.cmake"
FLASHER_WIN_RUNTIME=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
export FLASHER_WIN_BUILD FLASHER_WIN_QT FLASHER_WIN_TOOLCHAIN

flasher_win_path() {
    local path="$1"
    printf 'Z:%s\n' "${path//\//\\}"
}

# Unpacked into a scratch folder first, so that an interrupted run never leaves half a Qt
# that a later run would take for whole.
if [ ! -f "$FLASHER_WIN_QT/.unpacked" ]; then
    if [ ! -f "$flasher_win_archive" ]; then
        echo "windows-env: no Qt for Windows at $flasher_win_archive" >&2
        return 1
    fi
    echo "windows-env: unpacking $(basename "$flasher_win_archive") into $FLASHER_WIN_BUILD"
    rm -rf "$FLASHER_WIN_QT" "$FLASHER_WIN_BUILD/qt-unpacking"
    mkdir -p "$FLASHER_WIN_BUILD/qt-unpacking"
    tar -C "$FLASHER_WIN_BUILD/qt-unpacking" -xJf "$flasher_win_archive" || return 1
    mv "$FLASHER_WIN_BUILD/qt-unpacking/qt-6.4.2-mingw-x86_64" "$FLASHER_WIN_QT"
    rmdir "$FLASHER_WIN_BUILD/qt-unpacking"
    touch "$FLASHER_WIN_QT/.unpacked"
fi

export WINEPREFIX="$FLASHER_WIN_BUILD/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs .NET or HTML, and Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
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
    wine cmd /c exit </dev/null >/dev/null 2>&1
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
    wineboot --init >/dev/null 2>&1 || return 1
    wineserver -w
    # A crashing program ends with its exit status instead of waiting on a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 || return 1
    wineserver -w
    touch "$WINEPREFIX/.made"
}

if [ "${FLASHER_WIN_FRESH_PREFIX:-0}" = 1 ] || [ ! -f "$WINEPREFIX/.made" ]; then
    flasher_win_fresh_prefix || return 1
fi

#!/usr/bin/env bash
# Builds the program, its tests and the stand-in tool for Windows (mingw-w64 and the Qt for
# Windows that scripts/windows-env.sh finds or builds, warnings as errors) in build-win/, then
# runs the tests under Wine in a fresh prefix. Exits non-zero when the build or any test fails.
# Called by scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-win"
jobs="$(nproc)"

# MinGW-w64 and Debian's Qt host tools build it, Wine runs it; localedef's zh_CN comes from
# locales, fonts-dejavu-core and fonts-noto-cjk serve the offscreen platform.
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine64 wine     locales xz-utils fonts-dejavu-core
FLASHER_WIN_FRESH_PREFIX=1 source "$root/scripts/windows-env.sh" "$build"
# Nothing of Wine stays behind: not the server, not a stand-in tool a failed test left.
trap flasher_win_stop EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASHER_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$FLASHER_WIN_TOOLCHAIN" -DCMAKE_PREFIX_PATH="$FLASHER_WIN_QT"
cmake --build "$build" -j "$jobs"
# The toolchain file makes Wine the emulator, so ctest runs every test program through it.
flasher_win_start
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The prefix keeps what is installed in it to itself: a Start-menu shortcut made in it leaves the
# home folder as it was (winemenubuilder, which would add menu entries and icons there, is off).
# The shortcut is made with HOME pointing at an empty folder, which must stay empty.
flasher_win_stop
home_check="$build/home-check"
rm -rf "$home_check"
mkdir -p "$home_check"
cat >"$build/make-shortcut.js" <<'JS'
var shell = new ActiveXObject("WScript.Shell");
var link = shell.CreateShortcut(shell.SpecialFolders("AllUsersPrograms") + "\\home-check.lnk");
link.TargetPath = "C:\\windows\\notepad.exe";
link.Save();
JS
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_DESKTOP_DIR HOME="$home_check" \
    "$FLASHER_WIN_WINE" cscript //nologo "$(flasher_win_path "$build/make-shortcut.js")"
wineserver -w
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/home-check.lnk" ] ||
    { echo "no shortcut made in the prefix: the home folder check proves nothing" >&2; exit 1; }
if [ -n "$(ls -A "$home_check")" ]; then
    echo "Wine wrote into the home folder:" >&2
    (cd "$home_check" && find . -mindepth 1 >&2)
    exit 1
fi
echo "test-windows: the home folder stays untouched by the Wine prefix"

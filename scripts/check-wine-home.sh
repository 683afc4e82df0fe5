#!/usr/bin/env bash
# Checks that the Wine prefix of the Windows tests (build-win/, see scripts/test-windows.sh)
# keeps what is installed in it to itself: a Start-menu shortcut made in it leaves the home
# folder as it was (winemenubuilder, which would add menu entries and icons there, is off). The
# shortcut is made with HOME pointing at an empty folder, which must stay empty. Exits non-zero
# when Wine wrote anything there. Called by scripts/test.sh after scripts/test-windows.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-win"

"$root/scripts/install-deps.sh" wine64 wine xz-utils
# The tests' own prefix (made afresh when it is missing); windows-env.sh is checked on its own.
# shellcheck source=/dev/null
source "$root/scripts/windows-env.sh" "$build"
trap flasher_win_stop EXIT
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
echo "check-wine-home: the home folder stays untouched by the Wine prefix"

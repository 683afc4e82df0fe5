#!/usr/bin/env bash
# Installs the Windows installer silently into a fresh Wine prefix, lists what it put down,
# uninstalls it silently and fails unless the prefix's drive then holds exactly what it held
# before and the program's registry keys are gone.
#
#   scripts/check-windows-installer.sh <installer.exe> <scratch folder>
#
# The scratch folder is emptied and holds the Wine prefix (about 700 MB, removed when the check
# passes). Needs wine64.
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rm -rf "$2"
mkdir -p "$2"
scratch="$(cd "$2" && pwd)"

# No winemenubuilder: the Start-menu entries stay in the prefix, out of the home folder.
export WINEPREFIX="$scratch/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64 # no 32-bit loader needed or wanted
install_dir='C:\firmware-flasher'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

trap 'wineserver -k 2>/dev/null || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
drive="$WINEPREFIX/drive_c"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"

# Every file and folder on drive C: except Wine's own Windows folder.
snapshot() { (cd "$drive" && find . -path ./windows -prune -o -print | LC_ALL=C sort); }
snapshot >"$scratch/before.txt"

"$wine" "$installer" /S "/D=$install_dir"
wineserver -w
echo "== installed into $install_dir ($(du -sh "$drive/firmware-flasher" | cut -f1))"
(cd "$drive/firmware-flasher" && find . -type f -printf '%P\t%s\n' | LC_ALL=C sort)
echo "== Start menu"
(cd "$menu" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
[ -f "$menu/ESP固件烧录工具/ESP固件烧录工具.lnk" ] || { echo "no Start-menu entry" >&2; exit 1; }
installed_programs() { "$wine" reg query "$uninstall_key" /s; }
grep -q 'firmware-flasher' <<<"$(installed_programs)" ||
    { echo "not in the list of installed programs" >&2; exit 1; }

# The uninstaller runs from a copy of itself in the temporary folder (NSIS's way of deleting
# Uninstall.exe and its folder); that copy, which NSIS has Windows delete at the next start,
# is the one thing allowed to remain. Wait for the copy to end too.
"$wine" "$install_dir\\Uninstall.exe" /S
wineserver -w
temp_copy='/Temp/~nsu[^/]*\.tmp'
snapshot | { grep -v "$temp_copy" || true; } >"$scratch/after.txt"
echo "== left in the temporary folder until the next start:"
snapshot | grep "$temp_copy" || echo "(nothing)"
if ! diff "$scratch/before.txt" "$scratch/after.txt"; then
    echo "the uninstaller left the files above behind" >&2
    exit 1
fi
if grep -q 'firmware-flasher' <<<"$(installed_programs)"; then
    echo "the uninstaller left the program in the list of installed programs" >&2
    exit 1
fi
echo "== uninstalled: drive C: and the list of installed programs are as before the install"
wineserver -k
rm -rf "$WINEPREFIX" # kept when the check fails, to look into

#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a fresh prefix with the Chinese code page (936):
# - a silent install into a chosen folder, then a silent reinstall without /D: one copy, in
#   the chosen folder, one complete Apps entry, an esptool.exe that the operator put into
#   esptool\ untouched;
# - while the program runs, the uninstaller and the installer refuse with exit code 2 and
#   change nothing, on drive C: or in the registry;
# - once it is closed, the uninstaller leaves drive C: and the registry as before the install.
#
#   scripts/check-windows-installer.sh <installer.exe> <scratch folder>
#
# The scratch folder is emptied and holds the Wine prefix (about 700 MB, removed when the check
# passes). Needs wine64, and an X display for the running program (an Xvfb of its own when
# DISPLAY is unset). Every process it starts is ended when it returns.
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rm -rf "$2"
mkdir -p "$2"
scratch="$(cd "$2" && pwd)"

# Chinese Windows (code page 936), from a zh_CN.UTF-8 locale of the check's own: without it
# Wine would still take code page 936 but write the Chinese folder's name as garbage on disk.
# No .NET or Gecko prompts, and no winemenubuilder: the Start-menu entries stay in the prefix,
# out of the home folder.
bash "$(dirname "$0")/zh-cn-locale.sh" "$scratch/locale"
export LOCPATH="$scratch/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEPREFIX="$scratch/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64 # no 32-bit loader needed or wanted
# Chosen: not the default folder. Without spaces: NSIS takes /D= only unquoted, and Wine quotes
# an argument with a space in it.
install_dir='C:\ESP固件烧录工具'
unix_dir="$WINEPREFIX/drive_c/ESP固件烧录工具"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
entry="$uninstall_key\\firmware-flasher"

xvfb_pid="" program_pid=""
finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    return 0
}
trap finish EXIT
trap 'exit 1' INT TERM HUP
if [ -z "${DISPLAY:-}" ]; then
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -u "$displayfd" display_number
    export DISPLAY=":$display_number"
fi

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
drive="$WINEPREFIX/drive_c"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"

# Every file and folder on drive C: except Wine's own Windows folder, with the sizes of files;
# the uninstaller's copy of itself in the temporary folder (NSIS's way of deleting
# Uninstall.exe and its folder), which Windows deletes at the next start, left out.
snapshot() {
    (cd "$drive" && find . -path ./windows -prune -o -printf '%p %s\n' | LC_ALL=C sort) |
        { grep -v '/Temp/~nsu[^/]*\.tmp' || true; }
}
# The machine's software keys, where an installer writes, without the fonts that Wine lists
# there afresh at each start (a font package installed meanwhile is no fault of the installer).
registry() {
    # The pattern ends in an escaped backslash (Wine's Z:\), not in an escaped quote.
    # shellcheck disable=SC1003
    "$wine" reg query 'HKLM\Software' /s | iconv -f GBK | tr -d '\r' |
        { grep -v '^    .* (TrueType)    REG_SZ    Z:\\' || true; }
}
# Runs the installer or the uninstaller and waits for it, and for the uninstaller's copy of
# itself (in ~nsuN.tmp), to end; not for the running program, as wineserver -w would.
run() {
    local status=0 pid
    "$wine" "$@" || status=$?
    for _ in $(seq 600); do
        pid=$(pgrep -f '~nsu[^\\]*\.tmp' | while read -r p; do
            { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
                echo "$p"
        done)
        [ -z "$pid" ] && break
        sleep 0.1
    done
    [ -z "$pid" ] || fail "the uninstaller's copy did not end"
    return "$status"
}
snapshot >"$scratch/before-files.txt"
registry >"$scratch/before-registry.txt"

echo "== install into $install_dir"
wineserver -w # the prefix's start-up programs
run "$installer" /S "/D=$install_dir" || fail "the installer ended with $?"
[ -f "$unix_dir/firmware-flasher.exe" ] || fail "nothing installed into $install_dir"
mkdir -p "$unix_dir/esptool"
echo "the operator's esptool" >"$unix_dir/esptool/esptool.exe"

echo "== reinstall without /D"
run "$installer" /S || fail "the reinstall ended with $?"
[ ! -e "$drive/Program Files/firmware-flasher" ] || fail "the reinstall made a second copy"
[ "$(cat "$unix_dir/esptool/esptool.exe")" = "the operator's esptool" ] ||
    fail "the reinstall overwrote esptool\\esptool.exe"
echo "== installed ($(du -sh "$unix_dir" | cut -f1))"
(cd "$unix_dir" && find . -mindepth 1 -printf '%P\t%s\n' | LC_ALL=C sort)
echo "== Start menu and desktop"
(cd "$menu" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
[ -f "$menu/ESP固件烧录工具/ESP固件烧录工具.lnk" ] || fail "no Start-menu entry"
if [ -f "$unix_dir/使用指南.html" ]; then
    [ -f "$menu/ESP固件烧录工具/使用指南.lnk" ] || fail "no Start-menu link to the guide"
fi
[ ! -e "$drive/users/Public/Desktop/ESP固件烧录工具.lnk" ] ||
    fail "a desktop shortcut that nobody asked for"

echo "== the Apps entry"
"$wine" reg query "$entry" | iconv -f GBK | tr -d '\r' | tee "$scratch/entry.txt"
[ "$(registry | grep -c 'DisplayName    REG_SZ    ESP固件烧录工具$')" = 1 ] ||
    fail "not exactly one Apps entry"
value() { grep -qxF "    $1" "$scratch/entry.txt" || fail "not in the Apps entry: $1"; }
value "DisplayName    REG_SZ    ESP固件烧录工具"
value "Publisher    REG_SZ    ESP固件烧录工具 开发者"
value "DisplayIcon    REG_SZ    $install_dir\\firmware-flasher.exe,0"
value "InstallLocation    REG_SZ    $install_dir"
value "UninstallString    REG_SZ    \"$install_dir\\Uninstall.exe\""
value "QuietUninstallString    REG_SZ    \"$install_dir\\Uninstall.exe\" /S"
value "NoModify    REG_DWORD    0x1"
value "NoRepair    REG_DWORD    0x1"
grep -qE '^    DisplayVersion    REG_SZ    [0-9]+(\.[0-9]+)+$' "$scratch/entry.txt" ||
    fail "no DisplayVersion"
# EstimatedSize: a number, the folder's size in KB within a tenth.
estimated=$(($(sed -n 's/^    EstimatedSize    REG_DWORD    \(0x[0-9a-f]*\)$/\1/p' "$scratch/entry.txt")))
size_kb=$(du -sk --apparent-size "$unix_dir" | cut -f1)
if [ "$estimated" -lt $((size_kb * 9 / 10)) ] || [ "$estimated" -gt $((size_kb * 11 / 10)) ]; then
    fail "EstimatedSize $estimated KB, the folder holds $size_kb KB"
fi

echo "== with the program running"
WINEQT_QPA_PLATFORM=windows "$wine" "$install_dir\\firmware-flasher.exe" >/dev/null 2>&1 &
program_pid=$!
# The mutex is made before the Qt application exists, which loads the platform plugin.
for _ in $(seq 300); do
    grep -q 'qwindows\.dll' "/proc/$program_pid/maps" 2>/dev/null && break
    sleep 0.1
done
grep -q 'qwindows\.dll' "/proc/$program_pid/maps" || fail "the program did not start"
snapshot >"$scratch/installed-files.txt"
registry >"$scratch/installed-registry.txt"
unchanged() {
    diff "$scratch/installed-files.txt" <(snapshot) >&2 &&
        diff "$scratch/installed-registry.txt" <(registry) >&2
}
status=0
run "$install_dir\\Uninstall.exe" /S "_?=$install_dir" || status=$?
[ "$status" = 2 ] || fail "the uninstaller ended with $status while the program ran"
unchanged || fail "the uninstaller changed the above while the program ran"
run "$install_dir\\Uninstall.exe" /S || true # from its copy: the exit code is the copy's
unchanged || fail "the uninstaller changed the above while the program ran"
status=0
run "$installer" /S || status=$?
[ "$status" = 2 ] || fail "the installer ended with $status while the program ran"
unchanged || fail "the installer changed the above while the program ran"
echo "refused with exit code 2, nothing changed"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
wineserver -w

echo "== uninstall"
run "$install_dir\\Uninstall.exe" /S || fail "the uninstaller ended with $?"
diff "$scratch/before-files.txt" <(snapshot) || fail "the uninstaller left the files above"
diff "$scratch/before-registry.txt" <(registry) || fail "the uninstaller left the keys above"
echo "== uninstalled: drive C: and HKLM\\Software are as before the install"
wineserver -k
rm -rf "$WINEPREFIX" # kept when the check fails, to look into

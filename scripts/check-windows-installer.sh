#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a fresh prefix with the Chinese code page (936):
# - /ESPTOOL= naming a file that is not a Windows program (a .zip, a text file) ends a silent
#   install with exit code 2 before anything changed;
# - a silent install into a chosen folder with /ESPTOOL= naming the stand-in for esptool.exe
#   (tests/fake_esptool, built for Windows) copies it to <folder>\esptool\esptool.exe; a silent
#   reinstall without /D, with another /ESPTOOL=: one copy, in the chosen folder, one complete
#   Apps entry, the esptool.exe already there and the operator's files in esptool\ untouched;
# - the installed program's first flash succeeds with that esptool.exe: the program, unchanged,
#   is driven by the closedriver plugin (tests/stress/close_driver_plugin.cpp), which Qt loads
#   from a folder outside the installation through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS;
#   it types an image's path into the first row, presses 开始烧录 and answers the boxes, and
#   the check reads the boxes it reports and what the stand-in recorded of its arguments;
# - while the program runs, the uninstaller and the installer refuse with exit code 2 and
#   change nothing, on drive C: or in the registry;
# - once it is closed, the uninstaller removes the esptool.exe it copied and leaves the files
#   the operator added to esptool\ with their folder, and nothing else, on drive C: or in the
#   registry; a second install whose esptool.exe the operator replaced leaves that file.
#
#   scripts/check-windows-installer.sh <installer.exe> <scratch folder> \
#                                      [<fake_esptool.exe> <closedriver plugin .dll>]
#
# Without the last two (a package that brings esptool itself, FLASHER_WINDOWS_ESPTOOL, has no
# esptool page) it leaves out /ESPTOOL= and the first flash.
#
# The scratch folder is emptied and holds the Wine prefix (about 700 MB, removed when the check
# passes). Needs wine64, and an X display for the running program (an Xvfb of its own when
# DISPLAY is unset). Every process it starts is ended when it returns.
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rm -rf "$2"
mkdir -p "$2"
scratch="$(cd "$2" && pwd)"
stand_in="${3:-}"
driver="${4:-}"
esptool_page=""
[ -n "$driver" ] && esptool_page=1

# Chinese Windows (code page 936), from a zh_CN.UTF-8 locale of the check's own: without it
# Wine would still take code page 936 but write the Chinese folder's name as garbage on disk.
# No .NET or Gecko prompts, and no winemenubuilder: the Start-menu entries stay in the prefix,
# out of the home folder.
bash "$(dirname "$0")/zh-cn-locale.sh" "$scratch/locale"
export LOCPATH="$scratch/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEPREFIX="$scratch/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# What the running program's graphics leave (Mesa's shader cache, in ~/.cache otherwise) and
# Wine's server folder (in /tmp otherwise) stay in the scratch folder.
export XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp"
mkdir -p "$XDG_CACHE_HOME" "$TMPDIR"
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
# What the installer is given for /ESPTOOL=, outside drive C:. The stand-in plays a flash with
# the script beside it; "other" is a second Windows program, for the reinstall.
files="$scratch/files"
mkdir -p "$files"
win_files="$("$wine" winepath -w "$files" 2>/dev/null | tr -d '\r')"
esptool_option=() reinstall_option=()
if [ -n "$esptool_page" ]; then
    mkdir -p "$files/other" "$files/driver/generic"
    cp "$stand_in" "$files/esptool.exe"
    cp "$stand_in" "$files/other/esptool.exe"
    printf 'MZ' >>"$files/other/esptool.exe" # another file, still a program
    printf 'PK\003\004 an archive picked by mistake' >"$files/esptool-v5.3.1-windows-amd64.zip"
    echo "esptool.exe" >"$files/esptool.txt"
    head -c 4096 /dev/urandom >"$files/image.bin"
    cp "$driver" "$files/driver/generic/"
    esptool_option=("/ESPTOOL=$win_files\\esptool.exe")
    reinstall_option=("/ESPTOOL=$win_files\\other\\esptool.exe")
fi
operator_files="espefuse.exe 说明-我的.txt" # what the operator adds to esptool\

snapshot >"$scratch/before-files.txt"
registry >"$scratch/before-registry.txt"
wineserver -w # the prefix's start-up programs

if [ -n "$esptool_page" ]; then
    echo "== /ESPTOOL= that is not a Windows program"
    for bad in esptool-v5.3.1-windows-amd64.zip esptool.txt; do
        status=0
        run "$installer" /S "/ESPTOOL=$win_files\\$bad" "/D=$install_dir" || status=$?
        [ "$status" = 2 ] || fail "the installer ended with $status for /ESPTOOL=$bad"
        diff "$scratch/before-files.txt" <(snapshot) >&2 || fail "it changed the files above"
        diff "$scratch/before-registry.txt" <(registry) >&2 || fail "it changed the keys above"
    done
    echo "refused with exit code 2, nothing changed"
fi

echo "== install into $install_dir ${esptool_option[*]}"
run "$installer" /S "${esptool_option[@]}" "/D=$install_dir" || fail "the installer ended with $?"
[ -f "$unix_dir/firmware-flasher.exe" ] || fail "nothing installed into $install_dir"
if [ -n "$esptool_page" ]; then
    cmp "$files/esptool.exe" "$unix_dir/esptool/esptool.exe" ||
        fail "/ESPTOOL= did not become esptool\\esptool.exe"
    [ -f "$unix_dir/esptool/说明.txt" ] || fail "no esptool\\说明.txt"
    # What the stand-in plays for the first flash.
    printf '%s\n' 'line Chip is ESP32-C5 (QFN32) (revision v1.0)' \
        'line Writing at 0x00002000... (100 %)' 'line Hard resetting via RTS pin...' 'exit 0' \
        >"$unix_dir/esptool/esptool.script"
fi
mkdir -p "$unix_dir/esptool"
for file in $operator_files; do
    echo "the operator's $file" >"$unix_dir/esptool/$file"
done

echo "== reinstall without /D ${reinstall_option[*]}"
run "$installer" /S "${reinstall_option[@]}" || fail "the reinstall ended with $?"
[ ! -e "$drive/Program Files/firmware-flasher" ] || fail "the reinstall made a second copy"
if [ -n "$esptool_page" ]; then
    cmp "$files/esptool.exe" "$unix_dir/esptool/esptool.exe" ||
        fail "the reinstall replaced esptool\\esptool.exe"
fi
for file in $operator_files; do
    [ "$(cat "$unix_dir/esptool/$file")" = "the operator's $file" ] ||
        fail "the reinstall changed esptool\\$file"
done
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
if [ -n "$esptool_page" ]; then
    grep -qE '^    EsptoolCopied    REG_SZ    [0-9]+ -?[0-9]+ -?[0-9]+$' "$scratch/entry.txt" ||
        fail "the Apps entry does not know the esptool.exe it copied"
fi
grep -qE '^    DisplayVersion    REG_SZ    [0-9]+(\.[0-9]+)+$' "$scratch/entry.txt" ||
    fail "no DisplayVersion"
# EstimatedSize: a number, the folder's size in KB within a tenth.
estimated=$(($(sed -n 's/^    EstimatedSize    REG_DWORD    \(0x[0-9a-f]*\)$/\1/p' "$scratch/entry.txt")))
size_kb=$(du -sk --apparent-size "$unix_dir" | cut -f1)
if [ "$estimated" -lt $((size_kb * 9 / 10)) ] || [ "$estimated" -gt $((size_kb * 11 / 10)) ]; then
    fail "EstimatedSize $estimated KB, the folder holds $size_kb KB"
fi

# The driver answers every box (the question with 是) and leaves the program running. A package
# that brings esptool itself only starts: its esptool would look for a board.
driver_environment=()
if [ -z "$esptool_page" ]; then
    echo "== with the program running"
else
    echo "== the first flash, with the program running"
    driver_environment=(WINEQT_PLUGIN_PATH="$win_files\\driver"
                        WINEQT_QPA_GENERIC_PLUGINS="closedriver:never::$win_files\\image.bin")
fi
env WINEQT_QPA_PLATFORM=windows "${driver_environment[@]}" \
    "$wine" "$install_dir\\firmware-flasher.exe" >"$scratch/driver.txt" 2>&1 &
program_pid=$!
# The mutex is made before the Qt application exists, which loads the platform plugin.
for _ in $(seq 300); do
    grep -q 'qwindows\.dll' "/proc/$program_pid/maps" 2>/dev/null && break
    sleep 0.1
done
grep -q 'qwindows\.dll' "/proc/$program_pid/maps" || fail "the program did not start"
if [ -n "$esptool_page" ]; then
    for _ in $(seq 600); do
        grep -q '^box 成功: ' "$scratch/driver.txt" && break
        grep -q '^box 错误: ' "$scratch/driver.txt" && break
        sleep 0.1
    done
    tr -d '\r' <"$scratch/driver.txt"
    [ "$(tr -d '\r' <"$scratch/driver.txt" | grep '^box ')" = "$(printf '%s\n' \
        'box 确认: 开始烧录外部固件吗？' 'box 成功: 固件烧录完成')" ] ||
        fail "the first flash did not succeed"
    # The stand-in's record: its working directory, then its arguments, each ended by a NUL.
    tr '\0' '\n' <"$unix_dir/esptool/esptool.record" | tail -n +2 >"$scratch/arguments.txt"
    diff <(printf '%s\n' --chip esp32c5 -b 460800 --before default_reset --after hard_reset \
        write_flash 0x2000 "$win_files\\image.bin") "$scratch/arguments.txt" ||
        fail "esptool\\esptool.exe was not run with the flash job's arguments"
    echo "flashed through the esptool.exe in esptool\\"
fi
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

# Paths on drive C: as snapshot() lists them, without the sizes.
paths() { sed 's/ [0-9]*$//' "$@"; }
# Uninstalls, and compares drive C: and the registry with the state before the first install:
# only the paths given (the operator's files and their folders) may remain.
uninstall_leaves() {
    run "$install_dir\\Uninstall.exe" /S || fail "the uninstaller ended with $?"
    diff <({ paths "$scratch/before-files.txt"; printf './ESP固件烧录工具%s\n' "$@"; } |
        LC_ALL=C sort) <(snapshot | paths | LC_ALL=C sort) ||
        fail "the uninstaller left or removed the files above"
    diff "$scratch/before-registry.txt" <(registry) || fail "the uninstaller left the keys above"
    rm -rf "$unix_dir" # the operator takes their files away
    diff "$scratch/before-files.txt" <(snapshot) || fail "drive C: differs from before the install"
}

echo "== uninstall"
kept=("" /esptool)
for file in $operator_files; do kept+=("/esptool/$file"); done
if [ -n "$esptool_page" ]; then
    # The stand-in's script and what it recorded (its arguments, its start-up information)
    # count as the operator's too.
    kept+=(/esptool/esptool.record /esptool/esptool.script /esptool/esptool.startup)
fi
uninstall_leaves "${kept[@]}"
echo "uninstalled: what the operator added to esptool\\ is left, nothing else"

if [ -n "$esptool_page" ]; then
    echo "== install again, then the operator replaces the esptool.exe that it copied"
    run "$installer" /S "${esptool_option[@]}" "/D=$install_dir" || fail "the installer ended with $?"
    echo "the operator's own esptool" >"$unix_dir/esptool/esptool.exe"
    uninstall_leaves "" /esptool /esptool/esptool.exe
    echo "uninstalled: the operator's esptool.exe is left"
fi
echo "== drive C: and HKLM\\Software are as before the install"
wineserver -k
rm -rf "$WINEPREFIX" # kept when the check fails, to look into

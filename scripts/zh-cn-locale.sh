#!/usr/bin/env bash
# Makes the zh_CN.UTF-8 locale in a folder of its own, for Wine runs that play a Chinese Windows:
#
#   bash scripts/zh-cn-locale.sh <folder>
#   export LOCPATH=<folder> LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
#
# Wine takes its code page (936 for zh_CN) from the Unix locale, and converts Unix file names
# with that locale's character set. Where the locale has not been generated, as on a fresh
# Debian whose `locale -a` lists only C, C.utf8 and POSIX, the code page is still 936 but a
# Chinese file name such as C:\ESP固件烧录工具 turns into garbage on disk. So the locale is
# compiled here with localedef (its sources come with the Debian package locales), into the
# given folder, and used through LOCPATH: nothing of the machine's own locales changes.
# Nothing is done when the folder holds the locale already.
set -euo pipefail
folder="$1"
if [ ! -f "$folder/zh_CN.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$folder"
    # localedef ends with 1 on warnings about the locale's sources, with the locale made: the
    # file it writes tells.
    localedef -i zh_CN -f UTF-8 "$folder/zh_CN.UTF-8" >/dev/null 2>&1 || true
    if [ ! -f "$folder/zh_CN.UTF-8/LC_CTYPE" ]; then
        echo "zh-cn-locale: localedef could not make zh_CN.UTF-8 in $folder" \
            "(its sources come with the Debian package locales)" >&2
        exit 1
    fi
fi

#!/usr/bin/env bash
# Builds the program, its tests and the stand-in tool for Windows (mingw-w64 and the Qt for
# Windows that scripts/windows-env.sh finds or builds, warnings as errors) in build-win/, then
# runs the tests under Wine in a fresh prefix. Exits non-zero when the build or any test fails.
# Called by scripts/test.sh, which then checks the prefix with scripts/check-wine-home.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-win"
jobs="$(nproc)"

# MinGW-w64 and Debian's Qt host tools build it, Wine runs it, localedef's zh_CN comes from
# locales. The fonts the offscreen platform is given are in install-deps.sh's own list.
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine64 wine \
    locales xz-utils
FLASHER_WIN_FRESH_PREFIX=1 source "$root/scripts/windows-env.sh" "$build"
# Nothing of Wine stays behind: not the server, not a stand-in tool a failed test left.
trap flasher_win_stop EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASHER_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$FLASHER_WIN_TOOLCHAIN" -DCMAKE_PREFIX_PATH="$FLASHER_WIN_QT"
cmake --build "$build" -j "$jobs"
# The toolchain file makes Wine the emulator, so ctest runs every test program through it.
flasher_win_start
ctest --test-dir "$build" --output-on-failure -j "$jobs"

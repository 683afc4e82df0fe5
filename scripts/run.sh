#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it in a plain run from resources/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASHER_BUILD_TESTS=OFF
cmake --build "$root/build" --target firmware-flasher
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "firmware-flasher: 没有可用的图形显示 (DISPLAY 与 WAYLAND_DISPLAY 均未设置)，请在桌面环境中启动。" >&2
    exit 1
fi
# A plain run reads its resource files from the working directory.
cd "$root/resources"
exec "$root/build/firmware-flasher"

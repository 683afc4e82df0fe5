#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, and the Debian packages named
# as arguments. Run as root, or with sudo.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# python3 and the modules that esptool imports (the bundled v5 and, in the tests, v4): a plain
# run, the tests and the Debian package's build (scripts/package-deb.sh) run it. The one list
# of them in the scripts; debian/control names them again as Debian needs.
python_modules=(python3 python3-serial python3-intelhex python3-click python3-rich-click
                python3-rich)
packages=(build-essential cmake ninja-build qt6-base-dev qt6-translations-l10n
          libgl1-mesa-dev fonts-noto-cjk xvfb xauth clang-format
          udev umockdev   # test_udev_rules: udevadm test on simulated USB-serial bridges
          "${python_modules[@]}" "$@")
# The Latin face the window is drawn for, and the second CJK face of a Chinese desktop beside
# Noto Sans CJK: the window's tests measure it in each.
packages+=(fonts-dejavu-core fonts-wqy-microhei)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    # Another apt run on the machine holds dpkg's lock for a while: wait for it, not fail.
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y \
        --no-install-recommends "${missing[@]}"
fi

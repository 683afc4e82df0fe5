#!/bin/sh
# without_serial_ports.sh COMMAND [ARGUMENT...]
# Runs COMMAND where no serial port is visible, so that an esptool started by it that looks for
# a board finds none: in a private mount namespace whose /dev is a fresh tmpfs holding only
# null, zero, full, random, urandom and shm. (The kernel console of a virtual machine is a
# serial port, /dev/ttyS0: a real scan would probe it.) Fails, and runs nothing, when the
# namespace cannot be made.
set -eu

if [ "${FLASHER_PRIVATE_DEV:-}" != 1 ]; then
    export FLASHER_PRIVATE_DEV=1
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --mount --propagation private -- sh "$0" "$@"
    fi
    exec unshare --map-root-user --mount --propagation private -- sh "$0" "$@"
fi

dev=$(mktemp -d)
mount -t tmpfs -o mode=0755 flasher-dev "$dev"
for node in null zero full random urandom; do
    : >"$dev/$node"
    mount --bind "/dev/$node" "$dev/$node"
done
mkdir "$dev/shm"
mount --bind /dev/shm "$dev/shm"
mount --move "$dev" /dev
rmdir "$dev" 2>/dev/null || true

for node in /dev/tty* /dev/rfcomm*; do
    if [ -e "$node" ]; then
        echo "without_serial_ports.sh: $node is still visible" >&2
        exit 1
    fi
done
exec "$@"

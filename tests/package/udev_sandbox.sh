#!/bin/sh
# udev_sandbox.sh RULES_DIR COMMAND [ARGUMENT...]
# Runs COMMAND (udevadm test, under umockdev) as root in a private mount namespace where udev
# reads only the rules in RULES_DIR and writes nothing on the machine:
#   - RULES_DIR is bound over /etc/udev/rules.d and an empty folder over the system's rules
#     folders, so that no other package's rule (nor an installed copy of ours) decides a result;
#   - /run is a fresh tmpfs: udevadm test writes its database into /run/udev;
#   - /dev is a fresh tmpfs too (udevadm test links into /dev/serial and /dev/char) holding
#     only null, zero, random, urandom and a pty instance of its own, where umockdev makes the
#     simulated ttys.
# No udev daemon runs. When the namespace cannot be made here (not root, no namespaces, mounts
# refused), prints why and exits with 77, running nothing: the test is then skipped.
set -eu

cannot() {
    echo "udev_sandbox.sh: cannot make the private mount namespace: $*" >&2
    exit 77
}

if [ "${FLASHER_UDEV_SANDBOX:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || cannot "udevadm test needs root (user id $(id -u))"
    reason="$(unshare --mount --propagation private true 2>&1)" || cannot "$reason"
    export FLASHER_UDEV_SANDBOX=1
    exec unshare --mount --propagation private -- sh "$0" "$@"
fi

rules="$1"
shift
# -n: libmount keeps no record of these in /run/mount, which is still the host's at the first.
run_mount() {
    reason="$(mount -n "$@" 2>&1)" || cannot "mount $*: $reason"
}

run_mount -t tmpfs -o mode=0755 flasher-run /run
mkdir /run/no-rules /run/dev
run_mount -t tmpfs -o mode=0755 flasher-dev /run/dev
for node in null zero random urandom; do
    : >"/run/dev/$node"
    run_mount --bind "/dev/$node" "/run/dev/$node"
done
mkdir /run/dev/pts
run_mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 flasher-pts /run/dev/pts
ln -s pts/ptmx /run/dev/ptmx
run_mount --move /run/dev /dev

run_mount --bind "$rules" /etc/udev/rules.d
for folder in /usr/lib/udev/rules.d /lib/udev/rules.d; do
    if [ -d "$folder" ]; then
        run_mount --bind /run/no-rules "$folder"
    fi
done
exec "$@"

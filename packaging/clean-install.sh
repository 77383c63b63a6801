#!/usr/bin/env bash
# Proves that `apt install ./corvantel-diraz_2.0.0_amd64.deb` on a clean Debian 12
# brings everything the application needs: a minimal Debian 12 root is made with
# debootstrap, the package is installed into it with apt, and the installed
# executable runs its self-test there under Xvfb-free conditions (no window opens).
# Needs root and the network to a Debian mirror; takes several minutes, so ./test
# does not run it. Usage: packaging/clean-install.sh BUILD_DIR [ROOT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
root=${2:-$(mktemp -d /var/tmp/diraz-clean-root.XXXXXX)}
deb="$build/packages/corvantel-diraz_2.0.0_amd64.deb"
[ -f "$deb" ] || { echo "build the packages first: (cd $build && cpack -G DEB)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap

if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
fi
cleanup() { umount -l "$root/proc" 2>/dev/null || true; }
trap cleanup EXIT
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
chroot "$root" apt-get update -qq
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
chroot "$root" corvantel-diraz --version
# No centre runs inside the root, so the centre checks fail; the library check must
# pass, which shows the executable loads every library it links in the clean root.
chroot "$root" env HOME=/tmp TMPDIR=/tmp corvantel-diraz --selftest 2>&1 | tee "$root/tmp/selftest.txt" || true
grep -q '^ok   record round trip' "$root/tmp/selftest.txt"
for plugin in opus ogg autodetect; do
  chroot "$root" sh -c "ls /usr/lib/x86_64-linux-gnu/gstreamer-1.0/ | grep -q $plugin" \
    || { echo "the GStreamer $plugin plugin is missing from the clean install" >&2; exit 1; }
done
echo "clean install: apt brought everything; $(chroot "$root" dpkg -l | grep -c '^ii') packages in the root"

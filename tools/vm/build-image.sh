#!/usr/bin/env bash
# Builds the image of the VM in which the 32-bit Windows tests run, unless it is cached
# already, and prints the image's folder. The image is a Debian root disk with 32-bit Wine,
# Python and CMake, the distribution's kernel and a busybox initramfs, all from the Debian
# mirror this machine's apt uses. Building needs root and takes a few minutes.
#
# The cache is keyed on a hash of the files that make or boot the image, so a change to
# any of them builds a new one. The build happens in a temporary folder that is renamed
# when complete: an interrupted build leaves no half image behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${RT_VM_CACHE:-/var/cache/rtserver-vm}
key=$(cat "$here/build-image.sh" "$here/boot.sh" "$here/init.sh" "$here/initramfs-init.sh" \
  | sha256sum | cut -c1-16)
image=$cache/$key

# Standard output carries only the image's folder; everything else goes to standard error.
exec 3>&1 1>&2
log() { echo "vm image: [${SECONDS}s] $*"; }

if [ -f "$image/rootfs.img" ]; then
  echo "$image" >&3
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "vm image: $image is missing; building it needs root"
  exit 1
fi

# One build at a time; a build that waited may find the image made meanwhile.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ -f "$image/rootfs.img" ]; then
  echo "$image" >&3
  exit 0
fi

# Removes a build folder and whatever the chroot inside it still has mounted.
# NOTE: --one-file-system keeps rm out of anything that could not be unmounted.
remove_build() {
  { grep -o " $1/[^ ]*" /proc/mounts || true; } | sort -r | xargs -r -n1 umount -l
  rm -rf --one-file-system "$1"
}

# Under the lock, any other build folder is left over from a build that was killed.
for stale in "$cache"/build.*; do
  [ ! -d "$stale" ] || remove_build "$stale"
done

# Runs a step in its own process group and waits for it, so that a signal stops the build
# at once, and the step with it: bash acts on a trapped signal only after its foreground
# child ends, and a signal sent to this script alone does not reach the child.
step_pid=
run() {
  local status=0
  setsid "$@" &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=
  return $status
}

tmp=$(mktemp -d "$cache/build.XXXXXX")
root=$tmp/root
cleanup() {
  if [ -n "$step_pid" ] && kill -TERM -- "-$step_pid" 2>/dev/null; then
    wait "$step_pid" || true
  fi
  remove_build "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The host's own release and apt sources (a line per suite and component), so the image
# gets the same package versions from the same mirror.
. /etc/os-release
release=$VERSION_CODENAME
sources=$(apt-get indextargets --format '$(TARGET_OF) $(ARCHITECTURE) $(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Identifier: Packages' | awk '$1 == "deb" && $2 == "amd64" { print "deb", $3, $4, $5 }' | sort -u)
mirror=$(awk -v r="$release" '$3 == r { print $2; exit }' <<<"$sources")
if [ -z "$mirror" ]; then
  echo "vm image: apt has no source for $release"
  exit 1
fi

log "debootstrap $release from $mirror"
include=()
[[ $mirror == https:* ]] && include=(--include=ca-certificates)
run debootstrap --variant=minbase --arch=amd64 "${include[@]}" "$release" "$root" "$mirror" \
  >"$tmp/debootstrap.log" 2>&1 || { tail -n 20 "$tmp/debootstrap.log"; exit 1; }
echo "$sources" >"$root/etc/apt/sources.list"

# NOTE: only amd64 code runs in this chroot on a machine whose kernel runs no 32-bit code.
# The i386 steps of the install that then fail (glib's module and schema caches) end in
# "|| true"; init.sh repeats them on the image's first boot.
log "installing Wine, Python, CMake and the desktop tests' tools"
mount -t proc proc "$root/proc"
in_root() { run chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive "$@"; }
in_root dpkg --add-architecture i386
in_root apt-get update -qq
# The desktop tests need an X display of their own, key presses, pictures and an SMTP server.
in_root apt-get install -y -qq --no-install-recommends wine wine32:i386 python3 cmake \
  xvfb xdotool imagemagick python3-aiosmtpd \
  >"$tmp/install.log" 2>&1 || { tail -n 20 "$tmp/install.log"; exit 1; }

# The kernel and busybox are only unpacked, for the initramfs: the root disk needs neither.
log "fetching the kernel and busybox"
# awk reads to the end: a reader that left at the first match would kill apt-cache (SIGPIPE).
kernel_package=$(in_root apt-cache depends linux-image-amd64 |
  awk '/Depends: linux-image-/ && !found { print $2; found = 1 }')
in_root sh -c "cd /tmp && apt-get download -qq -o APT::Sandbox::User=root $kernel_package busybox-static"
dpkg-deb -x "$root"/tmp/linux-image-*.deb "$tmp/kernel"
dpkg-deb -x "$root"/tmp/busybox-static_*.deb "$tmp/busybox"
rm -f "$root"/tmp/*.deb
busybox=$tmp/busybox/bin/busybox
kver=$(basename "$tmp"/kernel/lib/modules/*)

# Booting the uncompressed kernel directly saves the emulated decompression (about 9 s a
# boot): find the xz stream in the bzImage that unpacks to an ELF file.
python3 - "$tmp/kernel/boot/vmlinuz-$kver" "$tmp/vmlinux" <<'PY'
import lzma, sys
data = open(sys.argv[1], "rb").read()
start = data.find(b"\xfd7zXZ\x00")
while start >= 0:
    try:
        elf = lzma.LZMADecompressor().decompress(data[start:])
        if elf.startswith(b"\x7fELF"):
            open(sys.argv[2], "wb").write(elf)
            sys.exit(0)
    except lzma.LZMAError:
        pass
    start = data.find(b"\xfd7zXZ\x00", start + 1)
sys.exit("vm image: no xz-compressed kernel found in " + sys.argv[1])
PY

# The initramfs: busybox and the modules that the root disk and the shared folders need,
# with all they depend on. crc32c is loaded by name at mount time (ext4 checksums).
log "initramfs for kernel $kver"
initramfs=$tmp/initramfs
mkdir -p "$initramfs"/{bin,dev,proc,sys,newroot} "$initramfs/lib/modules/$kver"
cp "$busybox" "$initramfs/bin/busybox"
install -m 755 "$here/initramfs-init.sh" "$initramfs/init"
"$busybox" depmod -b "$tmp/kernel" "$kver"
modules_dep=$tmp/kernel/lib/modules/$kver/modules.dep
for module in virtio_pci virtio_blk crc32c_generic ext4 9pnet_virtio 9p; do
  line=$(grep "/$module\.ko[^:]*:" "$modules_dep" || true)
  [ -n "$line" ] || continue  # built into the kernel
  for file in ${line/:/}; do
    mkdir -p "$initramfs/lib/modules/$kver/$(dirname "$file")"
    cp "$tmp/kernel/lib/modules/$kver/$file" "$initramfs/lib/modules/$kver/$file"
  done
  echo "$module" >>"$initramfs/modules"
done
"$busybox" depmod -b "$initramfs" "$kver"
(cd "$initramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$tmp/initrd"

# The root disk. Minbase has no /etc/hosts, and "localhost" must resolve for the tests.
log "root disk"
echo "127.0.0.1 localhost" >"$root/etc/hosts"
install -m 755 "$here/init.sh" "$root/sbin/rt-vm-init"
mkdir -p "$root/mnt/rt-vm-job"
in_root apt-get clean
rm -rf "$root"/var/lib/apt/lists/*
umount "$root/proc"
used_mb=$(du -sm "$root" | cut -f1)
mkfs.ext4 -q -F -L rtroot -d "$root" "$tmp/rootfs.img" "$((used_mb * 3 / 2 + 1024))M"
rm -rf --one-file-system "$root" "$tmp/kernel" "$tmp/busybox" "$initramfs"

# The first boot runs the i386 steps that the chroot could not, and creates Wine's prefix.
log "first boot"
run "$here/boot.sh" --writable "$tmp" true
rm -f "$tmp"/*.log

chmod 755 "$tmp"  # runs need no root
mv "$tmp" "$image"
trap - EXIT
log "ready: $image"
# Older images are of no further use.
for old in "$cache"/*; do
  if [[ $(basename "$old") =~ ^[0-9a-f]{16}$ ]] && [ "$old" != "$image" ]; then
    rm -rf --one-file-system "$old"
  fi
done
echo "$image" >&3

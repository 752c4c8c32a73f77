#!/bin/busybox sh
# /init of the test VM's initramfs: loads the drivers of the root disk and the shared
# folders, raises loopback and hands over to the root disk's init (init.sh). A failure ends
# PID 1, and with it the VM.
set -e
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1

for module in $(cat /modules); do
  modprobe "$module"
done
ip link set lo up

# The disk's device node can lag a moment behind its driver.
tries=50
while [ ! -b /dev/vda ] && [ $tries -gt 0 ]; do
  sleep 0.1
  tries=$((tries - 1))
done
mount -t ext4 /dev/vda /newroot

for fs in dev proc sys; do
  mount --move "/$fs" "/newroot/$fs"
done
exec switch_root /newroot /sbin/rt-vm-init

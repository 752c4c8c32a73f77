#!/bin/bash
# PID 1 of the test VM (installed as /sbin/rt-vm-init): mounts what the tests need, readies
# Wine, runs the job that boot.sh left in the shared job folder, records the job's exit
# status there and powers off. Any failure of its own ends PID 1, and with it the VM.
set -eu
trap 'echo "rt-vm-init: line $LINENO failed with status $?" >&2' ERR
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8

# The initramfs hands over /proc, /sys and /dev mounted already.
mount_once() { mountpoint -q "$3" || mount -t "$1" "$2" "$3"; }
mount_once proc proc /proc
mount_once sysfs sys /sys
mount_once devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mount -t tmpfs shm /dev/shm

# NOTE: with cache=none or mmap, Wine mapped pages of large .exe files as zeros and crashed.
nine=trans=virtio,version=9p2000.L,cache=loose,msize=524288
job=/mnt/rt-vm-job
mount -t 9p -o "$nine" rtjob "$job"
share=
if [ -s "$job/share" ]; then
  share=$(cat "$job/share")
  mkdir -p "$share"
  mount -t 9p -o "$nine" rtshare "$share"
fi

export WINEDEBUG=-all WINEPREFIX=/root/.wine WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

# First boot: the i386 steps that the image's chroot could not run, and Wine's prefix.
if [ ! -e /var/lib/rt-vm-ready ]; then
  /usr/lib/i386-linux-gnu/glib-2.0/glib-compile-schemas /usr/share/glib-2.0/schemas
  /usr/lib/i386-linux-gnu/glib-2.0/gio-querymodules /usr/lib/i386-linux-gnu/gio/modules
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w
  touch /var/lib/rt-vm-ready
fi

# A persistent wineserver, warmed up with its output sent away: else Wine's helper processes
# inherit the first program's output pipe and a reader waits seconds for it to close.
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || echo "rt-vm-init: Wine's warm-up failed with status $?" >&2
# The same holds for the desktop process (explorer.exe), which Wine starts for the first
# program that opens the desktop and ends a few seconds after the last one has gone: started
# again by a test program, it inherits that program's standard error, and the test's reader
# waits until every other program on the desktop has ended. A program that waits for ever
# keeps the warm-up's desktop process alive.
sleep infinity | wine cmd /c pause >/dev/null 2>&1 &

# The command's output reaches boot.sh through the second serial port; it writes to a pipe,
# as on the host, not to a terminal.
out=/dev/ttyS1
stty -F "$out" raw -echo
set +e
bash "$job/command.sh" </dev/null 2>&1 | cat >"$out"
status=${PIPESTATUS[0]}
set -e

# Stop what is left, write everything back to the shared folders, then power off.
wineserver -k || true
kill -KILL -1 2>/dev/null || true
echo "$status" >"$job/status"
sync
[ -z "$share" ] || umount "$share"
umount "$job"
mount -o remount,ro /
echo o >/proc/sysrq-trigger
sleep 60

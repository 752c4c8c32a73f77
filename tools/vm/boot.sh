#!/usr/bin/env bash
# Boots the VM image in IMAGE_DIR (see build-image.sh), runs one command in it, streams the
# command's output (standard output and error together) and exits with its exit status, or
# with 125 when the VM ends without one.
#
#   boot.sh [--writable] [--share DIR] IMAGE_DIR COMMAND [ARG...]
#
# --share DIR  mounts DIR at the same path inside the VM; the command starts in the current
#              folder when that lies inside DIR, else in DIR.
# --writable   keeps what the VM writes to its own disk; by default that is thrown away, so
#              runs cannot change the cached image and several may share it.
# RT_VM_TIME_LIMIT  seconds after which the VM is stopped (default 2700).
set -euo pipefail

writable=0
share=
while [ $# -gt 0 ]; do
  case "$1" in
    --writable) writable=1; shift ;;
    --share) share=$(cd "$2" && pwd); shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  echo "usage: boot.sh [--writable] [--share DIR] IMAGE_DIR COMMAND [ARG...]" >&2
  exit 2
fi
image=$(cd "$1" && pwd)
shift

# The job folder, shared with the VM: what to run and, afterwards, its exit status.
run=$(mktemp -d "${TMPDIR:-/tmp}/rt-vm.XXXXXX")
job=$run/job
mkdir "$job"
qemu_pid=
cleanup() {
  if [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null; then
    wait "$qemu_pid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cwd=/
if [ -n "$share" ]; then
  cwd=$share
  case "$PWD/" in "$share"/*) cwd=$PWD ;; esac
  echo "$share" >"$job/share"
fi
printf 'cd %q && exec' "$cwd" >"$job/command.sh"
printf ' %q' "$@" >>"$job/command.sh"
echo >>"$job/command.sh"

drive="file=$image/rootfs.img,format=raw,if=virtio"
[ $writable -eq 1 ] || drive+=",snapshot=on"
nine="security_model=none,multidevs=remap"
shares=(-virtfs "local,path=$job,mount_tag=rtjob,$nine")
[ -z "$share" ] || shares+=(-virtfs "local,path=$share,mount_tag=rtshare,$nine")

# NOTE: the choices below are each worth a factor of 10 or more under emulation:
# tsc=reliable keeps the guest off the emulated HPET clock, which makes Wine crawl; with
# QEMU 7.2's "-cpu max" (SMAP) every 32-bit process dies at its first system call return.
# The kernel's messages go to a log file (ttyS0), the command's output to stdout (ttyS1).
timeout -k 10 "${RT_VM_TIME_LIMIT:-2700}" qemu-system-x86_64 \
  -nodefaults -no-user-config -display none -no-reboot \
  -machine pc -cpu qemu64 -smp 2 -accel tcg,thread=multi -m 3G \
  -bios /usr/share/qemu/qboot.rom \
  -kernel "$image/vmlinux" -initrd "$image/initrd" \
  -append "console=ttyS0 quiet panic=-1 tsc=reliable mitigations=off" \
  -drive "$drive" "${shares[@]}" \
  -serial "file:$run/console.log" \
  -chardev stdio,id=out,signal=off -serial chardev:out \
  </dev/null &
qemu_pid=$!
qemu_status=0
wait "$qemu_pid" || qemu_status=$?
qemu_pid=

if [ ! -s "$job/status" ]; then
  echo "vm: the VM stopped without the command's exit status (QEMU exit status $qemu_status); its console:" >&2
  grep -v -E '^\[ *[0-9.]+\]  ' "$run/console.log" | tail -n 30 >&2 || true  # no call traces
  exit 125
fi
exit "$(cat "$job/status")"

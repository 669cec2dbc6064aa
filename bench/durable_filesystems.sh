#!/usr/bin/env bash
# Runs the durability benchmark in /tmp's file system and, as root where
# loop devices and mkfs.xfs are there, on an XFS and an ext4 image of its
# own on loop devices (made, mounted, and taken down again here).
#
#   durable_filesystems.sh BENCH_DIR FRAME FILES ROUNDS
set -uo pipefail
bench=$1/bench
frame=$2
files=$3
rounds=$4
run() {
    "$bench/durable_run" "$1/frame2bmp" "$bench/io_floor" "$bench/io_floor_batch" "$frame" "$2" "$files" "$rounds"
}
run "$1" /tmp || exit 1
if [ "$(id -u)" -ne 0 ] || ! command -v mkfs.xfs >/dev/null || [ ! -e /dev/loop-control ]; then
    echo "(XFS and ext4 images skipped: they need root, xfsprogs and loop devices)"
    exit 0
fi
work=$(mktemp -d /tmp/frame2bmp-bench-fs-XXXXXX)
loop=
cleanup() {
    mountpoint -q "$work/mnt" && umount "$work/mnt"
    [ -n "$loop" ] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/mnt"
for fs in xfs ext4; do
    truncate -s 1G "$work/$fs.img"
    if [ $fs = xfs ]; then mkfs.xfs -q -f "$work/$fs.img"; else mkfs.ext4 -q -F "$work/$fs.img"; fi
    loop=$(losetup -f --show "$work/$fs.img")
    mount "$loop" "$work/mnt"
    run "$1" "$work/mnt"
    umount "$work/mnt"
    losetup -d "$loop"
    loop=
    rm -f "$work/$fs.img"
done

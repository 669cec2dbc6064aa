#!/usr/bin/env bash
# Runs the durability benchmark in /tmp's file system and, as root where
# loop devices and mkfs.xfs are there, on an XFS and an ext4 image of its
# own on loop devices (made, mounted in a mount namespace of its own, and
# taken down again here: tests/lib/images.sh).
#
#   durable_filesystems.sh BENCH_DIR FRAME FILES ROUNDS
set -uo pipefail
# shellcheck source=../tests/lib/images.sh
source "$(dirname "$0")/../tests/lib/images.sh"
# Once, before the first run: the images' mounts in a namespace of our own.
[ "$(id -u)" -ne 0 ] || own_mount_namespace "$0" "$@"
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
cleanup() {
    detach_image "$work/mnt" lazy
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/mnt"
for fs in xfs ext4; do
    make_image $fs "$work/$fs.img" 1G || exit 1
    attach_image $fs "$work/$fs.img" "$work/mnt" || exit 1
    run "$1" "$work/mnt"
    detach_image "$work/mnt" || exit 1
    rm -f "$work/$fs.img"
done

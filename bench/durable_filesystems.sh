#!/usr/bin/env bash
# Runs the durability benchmark and the benchmark of the same work in /tmp's
# file system and, as root where loop devices and mkfs.xfs are there, on an
# XFS and an ext4 image of its own on loop devices (made, mounted in a mount
# namespace of its own, and taken down again here: tests/lib/images.sh).
#
#   durable_filesystems.sh BENCH_DIR FRAME FILES ROUNDS [durable] [same-work]
#
# Without a benchmark named, both run. The benchmark of the same work also
# reads ONE_FRAME_RUNS (one-frame runs a round, 50), SYNC_FILES (frames of its long
# --sync row, 10000) and SYNC_ROUNDS (5); IMAGES names the images made
# ("xfs ext4"; empty: /tmp only).
set -uo pipefail
# shellcheck source=../tests/lib/images.sh
source "$(dirname "$0")/../tests/lib/images.sh"
# Once, before the first run: the images' mounts in a namespace of our own.
[ "$(id -u)" -ne 0 ] || own_mount_namespace "$0" "$@"
build=$1
bench=$build/bench
frame=$2
files=$3
rounds=$4
shift 4
benchmarks=("$@")
[ ${#benchmarks[@]} -gt 0 ] || benchmarks=(durable same-work)
images=${IMAGES-xfs ext4}
run() {
    local benchmark
    for benchmark in "${benchmarks[@]}"; do
        case $benchmark in
            durable)
                "$bench/durable_run" "$build/frame2bmp" "$bench/io_floor" "$bench/io_floor_converting" \
                    "$bench/io_floor_batch" "$bench/io_floor_batch_converting" "$frame" "$1" "$files" "$rounds" \
                    || return 1
                ;;
            same-work)
                "$bench/same_work" "$build/frame2bmp" "$bench/io_floor" "$bench/io_floor_converting" \
                    "$bench/io_floor_batch" "$bench/io_floor_batch_converting" "$frame" "$1" "$files" "$rounds" \
                    "${ONE_FRAME_RUNS:-50}" "${SYNC_FILES:-10000}" "${SYNC_ROUNDS:-5}" || return 1
                ;;
            *)
                echo "durable_filesystems.sh: no such benchmark: $benchmark" >&2
                return 2
                ;;
        esac
    done
}
run /tmp || exit 1
[ -n "$images" ] || exit 0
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
for fs in $images; do
    # Sparse: room for 10,000 frames and their bitmaps, and for the log.
    make_image "$fs" "$work/$fs.img" 4G || exit 1
    attach_image "$fs" "$work/$fs.img" "$work/mnt" || exit 1
    run "$work/mnt"
    detach_image "$work/mnt" || exit 1
    rm -f "$work/$fs.img"
done

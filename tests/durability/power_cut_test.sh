#!/usr/bin/env bash
# What a power cut leaves, cut for real: XFS and ext4 images of the test's
# own on loop devices (tests/lib/images.sh), shut down in the middle of or after a run by the file
# systems' own shutdown ioctl with their log flushed (xfs_io -x -c
# "shutdown -f"), as the kernel's file-system tests simulate a crash: names
# and sizes that reached the log are kept, data never flushed is not. Then
# mounted again and read.
#
#   power_cut_test.sh PROGRAM FRAME [ROUNDS]
#
# Needs root, loop devices, mkfs.xfs, mkfs.ext4 and xfs_io; without them it
# says what is missing and is skipped (exit 77), never passed. It makes its
# own images in a temporary folder, its own loop devices, and its mounts in
# a mount namespace of its own, and takes them all down again, whatever
# happens, beside others who do the same with images of theirs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/checks.sh"
source "$here/../lib/images.sh"

program=$1
frame=$2
rounds=${3:-4}
files=300

skip() {
    echo "skip: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "root is needed for loop devices and mounts"
for tool in losetup mkfs.xfs mkfs.ext4 xfs_io mount umount; do
    command -v "$tool" >/dev/null || skip "$tool is missing (xfsprogs, e2fsprogs, util-linux)"
done
[ -e /dev/loop-control ] || skip "no loop devices here (/dev/loop-control)"
own_mount_namespace "$0" "$@"

work=$(mktemp -d /tmp/frame2bmp-power-XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
    detach_image "$mnt" lazy
    rm -rf "$work"
}
trap cleanup EXIT

# The frames, each a little different, and what each must become: made on
# the ordinary disk, never cut. "old" are other bitmaps, to be replaced.
mkdir -p "$work/frames" "$work/new" "$work/old"
for i in $(seq -w 1 $files); do
    cp "$frame" "$work/frames/f$i.dat"
    printf '%s' "$i" | dd of="$work/frames/f$i.dat" bs=1 seek=4000 conv=notrunc status=none
    cp "$frame" "$work/old/f$i.dat"
    printf 'old%s' "$i" | dd of="$work/old/f$i.dat" bs=1 seek=4000 conv=notrunc status=none
done
cp "$work"/frames/*.dat "$work/new/"
"$program" -j 2 "$work"/new/*.dat </dev/null || die "the reference bitmaps could not be made"
"$program" -j 2 "$work"/old/*.dat </dev/null || die "the old bitmaps could not be made"
rm "$work"/new/*.dat "$work"/old/*.dat

attach() {
    attach_image "$1" "$work/$1.img" "$mnt" || die "the $1 image did not mount"
}
detach() {
    detach_image "$mnt" || die "the image did not unmount"
}
# The cut: the log flushed, the rest of the file system's memory lost.
cut() {
    xfs_io -x -c "shutdown -f" "$mnt" || die "the shutdown ioctl failed"
}

# A folder of frames in the image; with "replace", each beside an old bitmap,
# flushed to disk before the run, as a bitmap of an earlier day would be.
prepare() {
    rm -rf "$mnt/d"
    mkdir "$mnt/d"
    cp "$work"/frames/*.dat "$mnt/d/"
    if [ "$1" = replace ]; then
        for old in "$work"/old/*.BMP; do cp "$old" "$mnt/d/"; done
    fi
    sync -f "$mnt"
}

# After the cut, as mounted again: what each name holds. "new", "old",
# "none", "empty", or "broken" for anything else (a bitmap cut short, one
# that is neither).
state_of() {
    local name=$1
    if [ ! -e "$mnt/d/$name" ]; then echo none
    elif [ ! -s "$mnt/d/$name" ]; then echo empty
    elif cmp -s "$mnt/d/$name" "$work/new/$name"; then echo new
    elif cmp -s "$mnt/d/$name" "$work/old/$name"; then echo old
    else echo broken
    fi
}

# Every name of a replacement run holds the old bitmap or the whole new one.
check_replaced() {
    local label=$1 bad=0 counts="" name state
    declare -A seen=()
    for i in $(seq -w 1 $files); do
        name=f$i.BMP
        state=$(state_of "$name")
        seen[$state]=$((${seen[$state]:-0} + 1))
        case $state in old | new) ;; *) bad=$((bad + 1)); [ $bad -le 3 ] && echo "  $name: $state" ;; esac
    done
    for state in "${!seen[@]}"; do counts+=" $state ${seen[$state]}"; done
    if [ $bad -eq 0 ]; then
        pass "$label: every name holds the old bitmap or the whole new one ($counts )"
    else
        fail "$label: $bad names hold neither the old bitmap nor the whole new one ($counts )"
    fi
}

# Every name of a run of new bitmaps holds nothing, an empty file or the
# whole new bitmap; with `reported`, a file of the names the run said it
# wrote before the cut, each of those is whole.
check_new() {
    local label=$1 reported=${2:-} bad=0 lost=0 counts="" name state
    declare -A seen=()
    for i in $(seq -w 1 $files); do
        name=f$i.BMP
        state=$(state_of "$name")
        seen[$state]=$((${seen[$state]:-0} + 1))
        case $state in none | empty | new) ;; *) bad=$((bad + 1)); [ $bad -le 3 ] && echo "  $name: $state" ;; esac
        if [ -n "$reported" ] && [ "$state" != new ] && grep -qx "$name" "$reported"; then
            lost=$((lost + 1))
            [ $lost -le 3 ] && echo "  $name: reported written, found $state"
        fi
    done
    for state in "${!seen[@]}"; do counts+=" $state ${seen[$state]}"; done
    if [ $bad -eq 0 ]; then
        pass "$label: no name holds a broken bitmap ($counts )"
    else
        fail "$label: $bad names hold a broken bitmap ($counts )"
    fi
    if [ -n "$reported" ]; then
        local said
        said=$(wc -l <"$reported")
        if [ $lost -eq 0 ]; then
            pass "$label: all $said bitmaps reported written before the cut are whole"
        else
            fail "$label: $lost of $said bitmaps reported written before the cut are not whole"
        fi
    fi
}

# The names the program reported written (-v), from its lines.
written_names() {
    sed -n 's|^frame2bmp: .*: written .*/d/\(f[0-9]*\.BMP\)$|\1|p' "$1"
}

# A run in the background, cut after a moment drawn at random within the
# time an uncut run of the same kind took; its lines kept in LOG.
run_and_cut() {
    local took_ms=$1 log=$2
    shift 2
    "$program" "$@" </dev/null 2>"$log" &
    local pid=$!
    local delay=$((RANDOM % (took_ms + 1)))
    sleep "$(printf '0.%03d' "$delay")"
    cut
    wait "$pid"
    echo "$delay"
}

# A run in the background, cut once it has reported AT bitmaps written (-v)
# or has ended: a moment fixed by what the run has done, however fast it
# goes, so that the cut always falls after some reported bitmaps; its lines
# kept in LOG.
run_and_cut_after() {
    local at=$1 log=$2
    shift 2
    "$program" "$@" </dev/null 2>"$log" &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null && [ "$(written_names "$log" | wc -l)" -lt "$at" ]; do
        sleep 0.01
    done
    cut
    wait "$pid"
}

# How long an uncut run of the kind takes here, in milliseconds (at least
# 1); fails when the run does, its lines kept in timed.log. (Called in a
# command substitution, whose shell's counts are lost: the caller counts.)
time_run() {
    local start end
    start=$(date +%s%N)
    "$program" "$@" </dev/null 2>"$work/timed.log" || return 1
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    echo $((ms > 0 ? ms : 1))
}

for fs in xfs ext4; do
    # 300 MB: the smallest XFS that mkfs.xfs makes; sparse, so it costs
    # only what is written.
    make_image $fs "$work/$fs.img" 300M || die "mkfs.$fs failed"

    # (a) Cut after a whole run that ended with status 0.
    attach $fs
    prepare new
    "$program" -j 2 "$mnt"/d/*.dat </dev/null || fail "$fs: new bitmaps: the run failed"
    cut
    detach
    attach $fs
    check_new "$fs: $files new bitmaps, cut after the run"
    # What the cut left broken, the next run (-n, as a cluster's re-run)
    # converts; what stands whole it keeps.
    if "$program" -n -j 2 "$mnt"/d/*.dat </dev/null 2>"$work/rerun.log"; then
        bad=0
        for i in $(seq -w 1 $files); do [ "$(state_of "f$i.BMP")" = new ] || bad=$((bad + 1)); done
        if [ $bad -eq 0 ]; then
            pass "$fs: -n after the cut makes every bitmap whole"
        else
            fail "$fs: -n after the cut left $bad names without their whole bitmap"
        fi
    else
        fail "$fs: -n after the cut failed: $(head -3 "$work/rerun.log")"
    fi
    prepare replace
    "$program" -f -j 2 "$mnt"/d/*.dat </dev/null || fail "$fs: replacements: the run failed"
    cut
    detach
    attach $fs
    check_replaced "$fs: $files bitmaps replaced, cut after the run"

    # (b) Cut during a batch, several times: -f at a random moment, --sync
    # once a random number of its bitmaps were reported written.
    prepare replace
    took=$(time_run -f -j 2 "$mnt"/d/*.dat) || {
        fail "$fs: an uncut run -f -j 2 failed: $(head -2 "$work/timed.log")"
        took=1
    }
    prepare new
    time_run --sync -j 2 "$mnt"/d/*.dat >/dev/null ||
        fail "$fs: an uncut run --sync -j 2 failed: $(head -2 "$work/timed.log")"
    reported_in_all=0
    for round in $(seq "$rounds"); do
        prepare replace
        delay=$(run_and_cut "$took" "$work/log" -f -j 2 "$mnt"/d/*.dat)
        detach
        attach $fs
        check_replaced "$fs: -f -j 2, cut at $delay of $took ms (round $round)"

        prepare new
        at=$((RANDOM % files + 1))
        run_and_cut_after "$at" "$work/log" --sync -v "$mnt"/d/*.dat
        written_names "$work/log" >"$work/reported"
        reported_in_all=$((reported_in_all + $(wc -l <"$work/reported")))
        detach
        attach $fs
        check_new "$fs: --sync, cut once $at of $files were reported (round $round)" "$work/reported"
    done
    # Else no round tested what --sync promises of the bitmaps it reported.
    if [ $reported_in_all -gt 0 ]; then
        pass "$fs: --sync: $reported_in_all bitmaps reported written before the cuts"
    else
        fail "$fs: --sync: no bitmap was reported written before any cut"
    fi
    detach
    rm -f "$work/$fs.img"
done
finish_report

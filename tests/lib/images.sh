# shellcheck shell=bash
# File-system images on loop devices, for scripts that mount XFS and ext4
# images of their own on a machine where others attach, mount and detach
# images of theirs at the same time (as the kernel's xfstests run beside
# other jobs). Sourced, not run; the caller keeps its device in $loop and
# calls detach_image from its exit trap.
#
# What others do that must not break a run here:
# - A process that makes a mount namespace (unshare -m, a container, a
#   cluster node) copies every mount there is at that moment and holds it
#   until its namespace ends: an image of ours mounted then stays mounted
#   there after we unmount it here, and XFS refuses a second file system of
#   the same UUID ("Filesystem has duplicate UUID - can't mount") when we
#   mount the image again. So our mounts live in a private namespace of our
#   own, which no one else copies, and which the kernel takes down with us
#   whatever happens; and XFS is mounted with nouuid all the same.
# - Another image may carry our image's UUID (a copy of it, or of the same
#   template): each image is made with a UUID of its own, and mounted with
#   nouuid where XFS would refuse it.
# - Between finding a free loop device and attaching a file to it another
#   process may take the device: losetup --find --show does both and
#   retries that race itself; the device it prints is the one we use, and
#   we attach again when the device was lost before the mount.
# - A device is detached only while it still holds our image: a number
#   recorded earlier may be someone else's by now.

loop=
loop_image=

# Runs the calling script again, with the same arguments, in a mount
# namespace of its own whose mounts propagate nowhere. Where no namespace
# can be made, it goes on in the machine's own.
own_mount_namespace() {
    [ -n "${FRAME2BMP_OWN_MOUNTS:-}" ] && return 0
    if unshare --mount --propagation private true 2>/dev/null; then
        FRAME2BMP_OWN_MOUNTS=1 exec unshare --mount --propagation private "$@"
    fi
    echo "note: no mount namespace of our own here; mounting in the machine's"
}

# make_image FS FILE SIZE: a new sparse image of FS (xfs or ext4) with a
# UUID of its own.
make_image() {
    local fs=$1 image=$2 size=$3 uuid
    uuid=$(cat /proc/sys/kernel/random/uuid) || return 1
    rm -f "$image"
    truncate -s "$size" "$image" || return 1
    case $fs in
        xfs) mkfs.xfs -q -f -m uuid="$uuid" "$image" >/dev/null ;;
        ext4) mkfs.ext4 -q -F -U "$uuid" "$image" ;;
        *) echo "make_image: no such file system: $fs" >&2; return 1 ;;
    esac
}

# Whether DEVICE holds IMAGE (the file attached to it).
holds_image() {
    local device=$1 image=$2 back
    back=$(losetup --noheadings --output BACK-FILE "$device" 2>/dev/null) || return 1
    [ "$(realpath -m "$back")" = "$(realpath -m "$image")" ]
}

# attach_image FS IMAGE FOLDER: IMAGE on a loop device of its own ($loop),
# mounted at FOLDER. Fails, saying why, when it cannot be mounted.
attach_image() {
    local fs=$1 image=$2 folder=$3 try options=()
    [ "$fs" = xfs ] && options=(-o nouuid)
    for try in 1 2 3 4 5; do
        if ! loop=$(losetup --find --show "$image"); then
            # Every loop device taken for now: others give theirs back.
            loop=
            sleep 1
            continue
        fi
        loop_image=$image
        mount -t "$fs" "${options[@]}" "$loop" "$folder" && return 0
        # Lost between the attach and the mount (detached by someone
        # else): attach again. Anything else is this image's own failure.
        if holds_image "$loop" "$image"; then
            echo "attach_image: $image on $loop did not mount (attempt $try)" >&2
            detach_image "$folder"
            return 1
        fi
        loop=
    done
    echo "attach_image: $image: no loop device held it long enough to mount" >&2
    return 1
}

# detach_image FOLDER [lazy]: unmounts FOLDER (with lazy, lazily if it is
# busy), then detaches $loop if it still holds the image attach_image put
# there. Fails when FOLDER stays mounted or the device stays attached.
detach_image() {
    local folder=$1 lazy=${2:-}
    # Not mountpoint(1): it stats the folder, which fails (EIO) on a file
    # system that was shut down, and then says it is not mounted.
    if findmnt --mountpoint "$folder" >/dev/null && ! umount "$folder"; then
        if [ -z "$lazy" ] || ! umount -l "$folder"; then return 1; fi
    fi
    if [ -n "$loop" ] && holds_image "$loop" "$loop_image"; then
        losetup -d "$loop" || return 1
    fi
    loop=
}

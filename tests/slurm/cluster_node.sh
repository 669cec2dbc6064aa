#!/usr/bin/env bash
# One node of node_death_test.sh's cluster, run in new network, UTS and
# mount namespaces (unshare --net --uts --mount --propagation slave) inside
# the node's own cgroup:
#
#   cluster_node.sh NAME ADDRESS STORAGE VIEW
#
# Waits until the test has given the node's network interface ADDRESS,
# names the host NAME, then shows the shared storage (the folder STORAGE,
# the "file server") at VIEW/shared through the node's own FUSE client:
# mergerfs with the kernel's write-back cache, so that what the node has
# written but not yet flushed lives only in this node's page cache and dies
# with it, as on a client of a network file system. Then it becomes the
# node's slurmd. The mergerfs process writes its id to VIEW.NAME.mergerfs;
# both go with the node's namespaces and cgroup.
set -u
name=$1 address=$2 storage=$3 view=$4
die() {
    echo "cluster_node.sh: $name: $*" >&2
    exit 1
}

for _ in $(seq 300); do
    ip -o -4 address show 2>/dev/null | grep -q -F " $address/" && break
    sleep 0.1
done
ip -o -4 address show | grep -q -F " $address/" || die "no address $address within 30 s"
ip link set lo up || die "no loopback"
hostname "$name" || die "the host cannot be named"

# The view the test made in its own namespace is replaced by the node's.
umount -R "$view" 2>/dev/null
mount -t tmpfs -o mode=755 "frame2bmp-$name" "$view" || die "no tmpfs at $view"
mkdir "$view/shared" || die "no $view/shared"
cd / || die "no /"
mergerfs -f -o "fsname=$name,cache.files=full,cache.writeback=true,dropcacheonclose=false,minfreespace=0" \
    "$storage" "$view/shared" >"$view.$name.mergerfs.out" 2>&1 &
echo $! >"$view.$name.mergerfs"
for _ in $(seq 300); do
    grep -q -F " $view/shared fuse.mergerfs " /proc/self/mounts && break
    sleep 0.1
done
grep -q -F " $view/shared fuse.mergerfs " /proc/self/mounts ||
    die "mergerfs did not mount: $(cat "$view.$name.mergerfs.out")"
exec slurmd -D -N "$name" -f "$SLURM_CONF"

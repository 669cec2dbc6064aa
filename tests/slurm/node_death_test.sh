#!/usr/bin/env bash
# The Slurm recipe (examples/slurm/) on a three-node cluster whose nodes and
# storage die:
#
#   node_death_test.sh PROGRAM FRAMES_TOOL SOURCE_DIR
#
# A node dies while its tasks write bitmaps: frozen, its file system
# client's connection aborted (what it had not flushed is lost with it) and
# every process of it killed. Slurm must mark it DOWN and run its tasks
# again on the other nodes; the job and its report must end, the report
# count every frame once and name the tasks run again, every bitmap must be
# whole and nothing but frames and bitmaps left in the frames' folders.
# Then the shared storage itself crashes (an XFS shut down as by a power
# cut) while every task writes: every task fails, and once the storage is
# back, the re-run the cluster guide gives leaves every bitmap whole and no
# temporary file.
#
# The cluster is this test's own, on this machine. The test runs in its own
# network and mount namespaces; the controller and munge run there, on a
# bridge of the test's own, each node in network, UTS and mount namespaces
# of its own (tests/slurm/cluster_node.sh) in a cgroup of the test's own, the
# shared storage an XFS image on a loop device of its own. The machine's
# own Slurm, munge, ports, mounts and /etc are never touched: every daemon
# is stopped by the process id recorded at its start, the loop device
# detached, the cgroups removed, the mounts go with the namespace. It needs
# root, namespaces, FUSE, loop devices and cgroup v2's cgroup.freeze and
# cgroup.kill; without them it is skipped (exit status 77), which is never
# a pass. Slurm's settings that only make it fast (SlurmdTimeout,
# MessageTimeout, cred_expire, sched_interval) are the test's own.
# shellcheck disable=SC2015 # pass and fail always succeed
# shellcheck disable=SC2016 # the inner shells' own arguments, in quotes
set -u
skipped=77
skip() {
    echo "SKIP: $*"
    exit $skipped
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
here=$(realpath "$(dirname "$0")")
# shellcheck source-path=SCRIPTDIR
. "$here/../lib/checks.sh"
. "$here/cluster_lib.sh"
. "$here/../lib/recipes.sh"

for tool in munged mungekey munge slurmctld slurmd sbatch squeue sinfo scontrol scancel strace \
            mergerfs mkfs.xfs xfs_io losetup unshare nsenter ip; do
    command -v "$tool" >/dev/null ||
        die "$tool is missing (make test installs slurm-wlm, munge, mergerfs, xfsprogs, iproute2)"
done
[ -c /dev/fuse ] || skip "no /dev/fuse"

# The rest runs in network and mount namespaces of the test's own: its
# mounts and its bridge go with it, whatever ends it.
if [ "${FRAME2BMP_CLUSTER_NAMESPACES:-}" != inside ]; then
    unshare --net --mount true 2>/dev/null || skip "no network and mount namespaces here"
    FRAME2BMP_CLUSTER_NAMESPACES=inside exec unshare --net --mount --propagation private -- "$0" "$@"
fi

program=$(realpath "$1")
frames_tool=$(realpath "$2")
source_dir=$(realpath "$3")
submit_script=$source_dir/examples/slurm/frame2bmp-submit
node_script=$here/cluster_node.sh
forget_slurm_environment

# cgroup v2, wherever this machine mounts it (hybrid machines mount it
# beside the v1 hierarchies); the node cgroups go below the test's own.
cgroup2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
[ -n "$cgroup2" ] || skip "no cgroup v2 hierarchy mounted"
cgroup=$cgroup2$(sed -n 's/^0:://p' /proc/self/cgroup)
cgroup=${cgroup%/}/frame2bmp-cluster-$$
mkdir "$cgroup" 2>/dev/null || skip "no cgroup can be made in $cgroup2"
if [ ! -e "$cgroup/cgroup.freeze" ] || [ ! -e "$cgroup/cgroup.kill" ]; then
    rmdir "$cgroup"
    skip "cgroup v2 here has no cgroup.freeze or cgroup.kill"
fi

work=$(mktemp -d /tmp/frame2bmp-cluster-XXXXXX)
export SLURM_CONF=$work/slurm.conf
declare -A daemon_pid
loop=""
nodes=(node1 node2 node3)
view=$work/view

# The test's own cgroups, emptied (their processes are the nodes' daemons
# and their children, stopped by id before) and removed.
remove_cgroups() {
    local node
    for node in "${nodes[@]}"; do
        [ -d "$cgroup/$node" ] || continue
        echo 1 >"$cgroup/$node/cgroup.kill" 2>/dev/null
        for _ in $(seq 50); do [ -s "$cgroup/$node/cgroup.procs" ] || break; sleep 0.1; done
        rmdir "$cgroup/$node" 2>/dev/null
    done
    rmdir "$cgroup" 2>/dev/null
}

stop_cluster() {
    if [ -n "${daemon_pid[slurmctld]:-}" ]; then
        scancel --quiet --full --user="$(id -un)" 2>/dev/null
        for _ in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.2; done
    fi
    local name pid
    for name in "${nodes[@]}"; do
        stop_daemon "$name"
        pid=$(cat "$view.$name.mergerfs" 2>/dev/null)
        [ -z "$pid" ] || kill "$pid" 2>/dev/null
    done
    for name in slurmctld munged; do stop_daemon "$name"; done
    remove_cgroups
    umount "$view/shared" 2>/dev/null
    umount "$view" 2>/dev/null
    umount "$work/disk/fs" 2>/dev/null
    umount "$work/disk" 2>/dev/null
    [ -z "$loop" ] || losetup -d "$loop"
    loop=""
}
trap 'cd / && stop_cluster; rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' INT TERM HUP

# The shared storage: an XFS image of this test's own on a loop device found
# free when asked (others may attach images of their own at the same time),
# mounted with nouuid (another image may carry the same UUID). It is
# mounted below a shared mount, so that the nodes' namespaces, slaves of
# this one, see it go and come back.
truncate -s 1G "$work/storage.img" && mkfs.xfs -q "$work/storage.img" ||
    die "no XFS image could be made"
loop=$(losetup --find --show "$work/storage.img" 2>"$work/losetup.out") ||
    skip "no loop device: $(cat "$work/losetup.out")"
mkdir -p "$work/disk" "$view" && mount --bind "$work/disk" "$work/disk" &&
    mount --make-shared "$work/disk" && mkdir "$work/disk/fs" ||
    die "no shared mount for the storage"
mount_storage() { mount -o nouuid "$loop" "$work/disk/fs" || die "$loop cannot be mounted"; }
mount_storage
mountpoint -q /sys/fs/fuse/connections || mount -t fusectl fusectl /sys/fs/fuse/connections ||
    die "the FUSE connections cannot be shown"

# The network: a bridge with the controller's address, each node's
# interface joined to it.
subnet=10.211.7
ip link set lo up && ip link add f2b-bridge type bridge &&
    ip address add "$subnet.254/24" dev f2b-bridge && ip link set f2b-bridge up ||
    die "no bridge"

start_munged
mkdir "$work/state" "$work/spool"
cat >"$SLURM_CONF" <<EOF
ClusterName=frame2bmp-nodes
SlurmctldHost=$(hostname -s)($subnet.254)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket,cred_expire=5
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd-%n.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=2
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
SlurmdTimeout=6
MessageTimeout=3
JobRequeue=1
NodeName=node1 NodeAddr=$subnet.1 CPUs=2 RealMemory=2048 State=UNKNOWN
NodeName=node2 NodeAddr=$subnet.2 CPUs=2 RealMemory=2048 State=UNKNOWN
NodeName=node3 NodeAddr=$subnet.3 CPUs=2 RealMemory=2048 State=UNKNOWN
PartitionName=frame2bmp Nodes=node1,node2,node3 Default=YES MaxTime=INFINITE State=UP
EOF
start_daemon slurmctld slurmctld -D -f "$SLURM_CONF"
await "slurmctld answering" scontrol ping

# Each node: its namespaces made by unshare inside its cgroup (the shell
# enters the cgroup, then becomes unshare, then the node's script, then
# slurmd: one process id throughout), then its interface given to it.
number=0
for node in "${nodes[@]}"; do
    number=$((number + 1))
    mkdir "$cgroup/$node" || die "no cgroup for $node"
    start_daemon "$node" sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$cgroup/$node" \
        unshare --net --uts --mount --propagation slave -- "$node_script" "$node" "$subnet.$number" \
        "$work/disk/fs" "$view"
    # Killed on purpose below: no notice of it from this shell.
    disown "${daemon_pid[$node]}"
    for _ in $(seq 50); do
        [ "$(readlink "/proc/${daemon_pid[$node]}/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
        sleep 0.1
    done
    ip link add "f2b-$node" type veth peer name eth0 netns "${daemon_pid[$node]}" &&
        ip link set "f2b-$node" master f2b-bridge up &&
        nsenter --net="/proc/${daemon_pid[$node]}/ns/net" ip address add "$subnet.$number/24" dev eth0 &&
        nsenter --net="/proc/${daemon_pid[$node]}/ns/net" ip link set eth0 up ||
        die "$node's network could not be made: $(said "$node")"
done
for node in "${nodes[@]}"; do
    await "$node idle" sh -c '[ "$(sinfo -h -n "$1" -o %t)" = idle ]' sh "$node"
done
pass "a cluster of three nodes, each its own slurmd and FUSE client, started from $work"

# This namespace's own view of the storage, at the path the nodes see it at:
# the login node, from which the jobs are submitted.
mount_view() {
    mountpoint -q "$view" || mount -t tmpfs -o mode=755 frame2bmp-login "$view" || die "no $view"
    mkdir -p "$view/shared" && mount --bind "$work/disk/fs" "$view/shared" || die "no $view/shared"
}
mount_view
run=$view/shared/run
mkdir "$run" && cd "$run" || die "no folder to run in"

# Waits up to SECONDS for the jobs to end; a job held for a reason other
# than waiting for its turn, its dependency or its requeue fails the test.
await_jobs() {
    local seconds=$1 reasons stuck=0
    for _ in $(seq $((seconds * 2))); do
        reasons=$(squeue -h -o %r)
        [ -z "$reasons" ] && return
        if grep -q -v -x -E 'None|Priority|Resources|Dependency|BeginTime|Prolog|NodeDown|launch failed requeued held' \
                <<<"$reasons"; then
            stuck=$((stuck + 1))
            [ $stuck -lt 20 ] || die "a job is held: $(squeue)"
        else
            stuck=0
        fi
        sleep 0.5
    done
    die "the jobs did not end within $seconds s: $(squeue)"
}

# Frame FIRST+1 to LAST of the list FILE is held by a stand-in for the
# program: run under strace, which holds it before it links the bitmap of
# its 40th frame to its name (a new bitmap is written under a hidden
# temporary name, flushed, then linked), its 39 before written and named.
# The stand-in writes its id (strace's) to held.TASK in the test's folder.
#   holds NODE   writes the stand-in, which holds the tasks on NODE (or all)
holds() {
    cat >"$work/holds" <<EOF
#!/bin/sh
[ "$1" = all ] || [ "\$(hostname)" = "$1" ] || exec "$program" "\$@"
echo \$\$ >"$work/held.\$SLURM_ARRAY_TASK_ID"
exec strace -f -qq -I 1 -o /dev/null -e trace=linkat \\
    -e inject=linkat:delay_enter=300000000:when=40 "$program" "\$@"
EOF
    chmod +x "$work/holds"
}

# The frames of task TASK of TASKS over the list FILE, as the array cuts it.
share() {
    local task=$1 tasks=$2 file=$3 frames
    frames=$(wc -l <"$file")
    sed -n "$((task * frames / tasks + 1)),$(((task + 1) * frames / tasks))p" "$file"
}

# Whether task TASK is held: its 39th bitmap there, its 40th not, for a second.
is_held() {
    local task=$1 tasks=$2 file=$3 frames
    frames=$(share "$task" "$tasks" "$file" | sed -n '39p;40p' | sed 's/\.dat$/.BMP/')
    [ -e "$(sed -n 1p <<<"$frames")" ] && [ ! -e "$(sed -n 2p <<<"$frames")" ] || return 1
    sleep 1
    [ ! -e "$(sed -n 2p <<<"$frames")" ]
}

# What the frames' folders hold that is neither a frame nor a bitmap.
leftovers() { find frames -mindepth 1 ! -type d ! -name '*.dat' ! -name '*.BMP'; }

check_bitmaps() {
    local label=$1 file=$2 result
    result=$("$frames_tool" check <"$file") && pass "$label: $(tail -n 1 <<<"$result") against the oracle" ||
        fail "$label: $(tail -n 1 <<<"$result"), the first: $(head -n 20 <<<"$result")"
}

# The FUSE connection of the node's client: its mount's device number.
fuse_connection() {
    local device
    device=$(awk -v at="$view/shared" '{ split($0, halves, " - "); split(halves[2], after, " ") }
        $5 == at && after[1] == "fuse.mergerfs" { print $3 }' "/proc/${daemon_pid[$1]}/mountinfo")
    [ -n "$device" ] || return 1
    echo $(( (${device%%:*} << 20) | ${device#*:} ))
}

# ---- A node dies while its tasks write ------------------------------------
# 2,400 frames in three folders, six tasks of one CPU on the three nodes of
# two, so that each node runs two; those on node1 are held after their
# 39th bitmap, then node1 is frozen, its FUSE connection aborted and its
# processes killed.
mkdir -p frames/a frames/b frames/c
for folder in a b c; do seq -f "frames/$folder/%04g.dat" 0 799; done >frames.list
"$frames_tool" make <frames.list || die "the frames could not be made"
holds node1
tasks=6
FRAME2BMP=$work/holds submit_jobs --array=0-$((tasks - 1)) --cpus-per-task=1 --mem=500M --time=10 frames.list
victims=""
for _ in $(seq 300); do
    victims=$(squeue -h -j "$array" -t RUNNING -w node1 -o %K | sort -n | paste -s -d' ' -)
    [ "$(wc -w <<<"$victims")" -ge 1 ] && ls "$work"/held.* >/dev/null 2>&1 && break
    sleep 0.2
done
[ -n "$victims" ] || die "no task ran on node1: $(squeue)"
held=""
for _ in $(seq 240); do
    for task in $victims; do is_held "$task" $tasks frames.list && held=$task && break 2; done
    sleep 0.5
done
[ -n "$held" ] || die "no task on node1 was held after its 39th bitmap: $(squeue); $(leftovers | head)"
pass "a node dies: task $held on node1 held after 39 bitmaps (node1 runs tasks $victims)"
echo 1 >"$cgroup/node1/cgroup.freeze"
for _ in $(seq 50); do grep -q '^frozen 1$' "$cgroup/node1/cgroup.events" && break; sleep 0.1; done
connection=$(fuse_connection node1) && echo 1 >"/sys/fs/fuse/connections/$connection/abort" ||
    die "node1's FUSE connection could not be aborted"
echo 1 >"$cgroup/node1/cgroup.kill"
killed=$(date +%s)
for _ in $(seq 100); do [ -s "$cgroup/node1/cgroup.procs" ] || break; sleep 0.1; done
[ -s "$cgroup/node1/cgroup.procs" ] && die "node1's processes outlived cgroup.kill"
unset "daemon_pid[node1]"
pass "a node dies: node1 frozen, its FUSE connection $connection aborted, its processes killed"
left_at_death=$(leftovers | wc -l)

down=""
for _ in $(seq 240); do
    [ -z "$down" ] && [[ $(sinfo -h -n node1 -o %t) == down* ]] && down=$(($(date +%s) - killed))
    [ -n "$down" ] && break
    sleep 0.5
done
[ -n "$down" ] && pass "a node dies: Slurm marked node1 DOWN ${down} s after the kill (SlurmdTimeout=6)" ||
    fail "a node dies: node1 is $(sinfo -h -n node1 -o %t) 120 s after the kill"
await_jobs 300
ended=$(($(date +%s) - killed))

# Slurm's own records: each of node1's tasks restarted once, and ended on
# another node.
wrong=""
for task in $victims; do
    record=$(scontrol show job "${array}_$task")
    restarts=$(grep -o -E 'Restarts=[0-9]+' <<<"$record")
    host=$(grep -o -E 'BatchHost=[^ ]+' <<<"$record")
    [ "$restarts" = Restarts=1 ] && [ "$host" != BatchHost=node1 ] ||
        wrong="$wrong task $task: $restarts $host $(state "${array}_$task");"
done
[ -z "$wrong" ] && pass "a node dies: Slurm requeued node1's tasks ($victims) once, and ran them elsewhere" ||
    fail "a node dies: Slurm's records:$wrong"
others=$(for task in $(seq 0 $((tasks - 1))); do
    grep -q -w "$task" <<<"$victims" || echo "$task $(state "${array}_$task")"
done | grep -v -c 'JobState=COMPLETED ExitCode=0:0')
[ "$others" -eq 0 ] && [ "$(state "$report")" = "JobState=COMPLETED ExitCode=0:0" ] &&
    pass "a node dies: the other tasks and the report COMPLETED, $ended s after the kill" ||
    fail "a node dies: report $(state "$report"); $(head -n 40 "frame2bmp-report-$report.out")"

# The report: every frame once, none failed or unaccounted, every task
# finished, node1's tasks named as run twice. A frame counts as converted
# when a line says it was written (a dead run's line may be lost with its
# node's cache; the run after then keeps its bitmap), the rest kept.
written=$(cat frame2bmp-"$array"_*.out | sed -n 's/^frame2bmp: \(.*\): written .*/\1/p' | sort -u | wc -l)
requeued=$(for task in $victims; do echo "$task (run 2 times)"; done | paste -s -d, - | sed 's/,/, /g')
got=""
for name in converted kept skipped failed listed unaccounted "unfinished tasks" "requeued tasks"; do
    got="$got${got:+; }$name: $(reported "$name")"
done
want="converted: $written; kept: $((2400 - written)); skipped: 0; failed: 0; listed: 2400; unaccounted: 0"
want="$want; unfinished tasks: none; requeued tasks: $requeued"
[ "$got" = "$want" ] && pass "a node dies: the report says $got" ||
    fail "a node dies: the report says '$got', not '$want': $(head -n 40 "frame2bmp-report-$report.out")"
# Other output may only be the dead run's last line, cut short where what
# its node had written out ended.
other=$(sed -n '/^other output:$/,/^temporaries of runs that died: /p' "frame2bmp-report-$report.out" |
        sed '1d;$d' | grep -v -c -E '^frame2bmp(-array)?: ')
[ "$other" -eq 0 ] ||
    fail "a node dies: the report shows other output: $(sed -n '/^other output:$/,$p' "frame2bmp-report-$report.out" | head)"
check_bitmaps "a node dies" frames.list
left=$(leftovers)
[ "$left_at_death" -gt 0 ] && [ -z "$left" ] &&
    pass "a node dies: the $left_at_death hidden files the dead node left were removed, nothing else is there" ||
    fail "a node dies: $left_at_death files left at the death; now: $(head -n 20 <<<"$left")"

# ---- The storage crashes while every task writes --------------------------
# 1,200 more frames, four tasks on the two nodes left, each held after its
# 39th bitmap; the XFS shut down as by a power cut, the holds released:
# every task fails. Then the storage is mounted again, and the cluster
# guide's re-run, as written there, over the same list.
mkdir -p crash/frames/a crash/frames/b
cd crash || die "no crash folder"
for folder in a b; do seq -f "frames/$folder/%04g.dat" 0 599; done >frames.list
# On disk before the crash, as frames made long before would be.
"$frames_tool" make <frames.list && sync -f frames.list || die "the frames could not be made"
rm -f "$work"/held.*
holds all
tasks=4
FRAME2BMP=$work/holds submit_jobs --array=0-$((tasks - 1)) --cpus-per-task=1 --mem=500M --time=10 frames.list
waiting=""
for _ in $(seq 240); do
    waiting=""
    for task in $(seq 0 $((tasks - 1))); do is_held "$task" $tasks frames.list || waiting="$waiting $task"; done
    [ -z "$waiting" ] && break
    sleep 0.5
done
[ -z "$waiting" ] || die "the storage crashes: tasks$waiting were not held: $(squeue)"
pass "the storage crashes: every task held after its 39th bitmap"
xfs_io -x -c "shutdown -f" "$work/disk/fs" || die "the storage could not be shut down"
for file in "$work"/held.*; do kill "$(cat "$file")" 2>/dev/null; done
await_jobs 120
cd "$work" || die "no $work"
states=$(for task in $(seq 0 $((tasks - 1))); do state "${array}_$task" | cut -d' ' -f1; done | sort | uniq -c |
         sed 's/^ *//' | paste -s -d, -)
[ "$states" = "$tasks JobState=FAILED" ] && pass "the storage crashes: all $tasks tasks FAILED" ||
    fail "the storage crashes: the tasks are $states"

# The storage back: unmounted here and in every node (the mount is shared),
# then mounted again, which replays its log.
umount "$view/shared" || die "the view cannot be unmounted"
for _ in $(seq 50); do umount "$work/disk/fs" 2>"$work/umount.out" && break; sleep 0.2; done
mountpoint -q "$work/disk/fs" && die "the storage cannot be unmounted: $(cat "$work/umount.out")"
mount_storage
mount_view
cd "$run/crash" || die "no crash folder after the crash"
left_at_crash=$(leftovers | wc -l)

# The cluster guide's recipes, as written there: a folder cleaned by hand,
# then the re-run of the whole list, with the site settings of the copy of
# examples/slurm set as a site sets them (one CPU a task).
guide=$source_dir/examples/slurm/README.md
for name in slurm-clean slurm-rerun; do
    [ -n "$(recipe "$guide" "$name")" ] || die "the cluster guide has no recipe $name"
done
mkdir -p examples && cp -r "$source_dir/examples/slurm" examples/ &&
    sed -i 's/^#SBATCH --cpus-per-task=4$/#SBATCH --cpus-per-task=1/' examples/slurm/frame2bmp-array.sbatch ||
    die "no copy of the recipe"
before=$(find frames -name '.*' | wc -l)
PATH=$(dirname "$program"):$PATH bash -c "$(recipe "$guide" slurm-clean)" >clean.out 2>&1
status=$?
after=$(find frames -name '.*' | wc -l)
[ $status -eq 0 ] && [ "$after" -eq 0 ] &&
    pass "the storage crashes: frame2bmp --clean by hand removed the $before hidden files" ||
    fail "the storage crashes: the clean by hand: status $status, $after of $before left: $(cat clean.out)"
FRAME2BMP=$program bash -c "$(recipe "$guide" slurm-rerun)" >rerun.out 2>&1 ||
    die "the re-run: $(cat rerun.out)"
array=$(sed -n 's/^array job \([0-9]*\): .*/\1/p' rerun.out)
report=$(sed -n 's/^report job \([0-9]*\): .*/\1/p' rerun.out)
await_jobs 300
[ "$(state "$report")" = "JobState=COMPLETED ExitCode=0:0" ] &&
    [ "$(reported converted)" -gt 0 ] && [ "$(reported unaccounted)" = 0 ] && [ "$(reported failed)" = 0 ] &&
    pass "the storage crashes: the re-run converted $(reported converted) and kept $(reported kept)" ||
    fail "the storage crashes: the re-run's report $(state "$report"): $(head -n 30 "frame2bmp-report-$report.out")"
check_bitmaps "the storage crashes, the re-run" frames.list
left=$(leftovers)
[ "$left_at_crash" -gt 0 ] && [ -z "$left" ] &&
    pass "the storage crashes: the $left_at_crash hidden files it left are gone, nothing else is there" ||
    fail "the storage crashes: $left_at_crash files left at the crash; now: $(head -n 20 <<<"$left")"

cd / || die "no /"
pids="${daemon_pid[*]}"
stop_cluster
alive=$(for pid in $pids; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done)
[ -z "$alive" ] && [ ! -d "$cgroup" ] && ! losetup -j "$work/storage.img" | grep -q . &&
    pass "every daemon stopped, the cgroups removed, the loop device detached" ||
    fail "still running: ${alive:-none}; cgroup $cgroup there: $([ -d "$cgroup" ] && echo yes || echo no)"
finish_report

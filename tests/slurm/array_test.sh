#!/usr/bin/env bash
# The Slurm recipe (examples/slurm/) on a real one-node cluster: a job array
# over a few thousand frames with failures mixed in, submitted with
# frame2bmp-submit, then its report; every bitmap against the oracle, the
# report's counts and failed frames, the state Slurm records for each task;
# a list rewritten after submission, which the tasks never see; a re-run
# that converts only what is missing, one with FRAME2BMP_FORCE=1 that
# replaces, bitmaps not replaced counted as failures, and a task cancelled
# while it writes a bitmap, which leaves no temporary and which the report
# must name.
#
#   array_test.sh PROGRAM FRAMES_TOOL SOURCE_DIR
#
# The cluster is this test's own: munged, slurmctld and slurmd started from
# a temporary folder with a new key, configuration, sockets, ports, pid and
# log files and state, without cgroups or an accounting database. It never
# reads or touches the machine's own Slurm or munge set-up. Every daemon is
# stopped by the process id the test recorded when it started it, and the
# folder is removed. A daemon that does not start fails the test with what
# it said. Needs Debian's slurm-wlm and munge (make test installs them).
# shellcheck disable=SC2015 # pass and fail always succeed
# shellcheck disable=SC2016 # the inner shells' own arguments, and names, in quotes
set -u
program=$(realpath "$1")
frames_tool=$(realpath "$2")
report_script=$(realpath "$3/examples/slurm/frame2bmp-report.sbatch")
submit_script=$(realpath "$3/examples/slurm/frame2bmp-submit")
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/../lib/checks.sh"
. "$(dirname "$0")/../lib/recipes.sh"
. "$(dirname "$0")/cluster_lib.sh"
source_dir=$(realpath "$3")

for tool in munged mungekey munge slurmctld slurmd sbatch squeue sinfo scontrol scancel strace; do
    command -v "$tool" >/dev/null || die "$tool is missing (make test installs slurm-wlm and munge)"
done

forget_slurm_environment
work=$(mktemp -d /tmp/frame2bmp-slurm-XXXXXX)
export SLURM_CONF=$work/slurm.conf
declare -A daemon_pid

stop_cluster() {
    if [ -n "${daemon_pid[slurmctld]:-}" ]; then
        scancel --quiet --full --user="$(id -un)" 2>/dev/null
        for _ in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.2; done
    fi
    local name
    for name in slurmd slurmctld munged; do stop_daemon "$name"; done
}
trap 'stop_cluster; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# A TCP port no socket on this machine uses: none has it as its local
# port (the second column, ADDRESS:PORT in hexadecimal) in /proc/net.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        [ "$port" != "${1:-}" ] || continue
        awk -v port="$(printf ':%04X' "$port")" 'substr($2, length($2) - 4) == port { found = 1 }
            END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null || break
    done
    echo "$port"
}

start_munged

controller_port=$(free_port)
node_port=$(free_port "$controller_port")
mkdir "$work/state" "$work/spool" "$work/run"
# One node of two CPUs whatever this machine has (config_overrides trusts
# the figures), so that two tasks, or two runs of one, share it.
cat >"$SLURM_CONF" <<EOF
ClusterName=frame2bmp-test
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=frame2bmp-node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=2 RealMemory=2048 State=UNKNOWN
PartitionName=frame2bmp-test Nodes=frame2bmp-node Default=YES MaxTime=INFINITE State=UP
EOF
start_daemon slurmctld slurmctld -D -f "$SLURM_CONF"
await "slurmctld answering" scontrol ping
start_daemon slurmd slurmd -D -f "$SLURM_CONF" -N frame2bmp-node
await "the node idle" sh -c '[ "$(sinfo -h -n frame2bmp-node -o %t)" = idle ]'
pass "munged, slurmctld and slurmd started from $work (ports $controller_port, $node_port)"

# The frames: two folders of 1,500, every frame different. The failures sit
# in the first folder, so that the tasks that take it fail and those that
# take the second do not: frames cut short (empty, by one byte, to a
# header), paths that name nothing, a folder, and a frame whose bitmap's
# name a folder has.
cd "$work/run" || die "no run folder"
mkdir -p frames/a frames/b
for folder in a b; do seq -f "frames/$folder/%05g.dat" 0 1499; done >frames.list
"$frames_tool" make <frames.list || die "the frames could not be made"
short=(frames/a/00010.dat frames/a/00400.dat frames/a/01000.dat)
truncate -s 0 "${short[0]}"
truncate -s 76079 "${short[1]}"
truncate -s 48 "${short[2]}"
missing=(frames/a/00200.dat frames/a/01200.dat)
rm "${missing[@]}"
rm frames/a/00600.dat && mkdir frames/a/00600.dat
mkdir frames/a/00800.BMP
bad=("${short[@]}" "${missing[@]}" frames/a/00600.dat frames/a/00800.dat)
printf '%s\n' "${bad[@]}" | sort >bad.list
grep -vxF -f bad.list frames.list >good.list

# Submits the recipe as the README shows, with frame2bmp-submit, $FRAME2BMP
# the program (the one under test unless set), and waits for the array and
# its report. Sets $array and $report to their job ids.
submit() {
    submit_jobs "$@"
    await_jobs
}

await_jobs() {
    # A job held for any other reason would wait for ever: a request this
    # cluster cannot meet, a launch that failed.
    local reasons stuck=0
    for _ in $(seq 600); do
        reasons=$(squeue -h -o %r)
        [ -z "$reasons" ] && return
        if grep -q -v -x -E 'None|Priority|Resources|Dependency|BeginTime|Prolog' <<<"$reasons"; then
            stuck=$((stuck + 1))
            [ $stuck -lt 10 ] || die "a job is held: $(squeue); $(said slurmd)"
        else
            stuck=0
        fi
        sleep 0.5
    done
    die "the jobs did not end within 300 s: $(squeue); $(said slurmd)"
}

# Checks the report's counts against WANT ("converted 2994 kept 0 ...").
check_counts() {
    local label=$1 want=$2 got=""
    local name
    for name in converted kept skipped failed listed unaccounted; do
        got="$got${got:+ }$name $(reported "$name")"
    done
    got="$got unfinished $(reported "unfinished tasks") requeued $(reported "requeued tasks")"
    [ "$got" = "$want" ] && pass "$label: the report counts $got" ||
        fail "$label: the report counts '$got', not '$want': $(head -n 30 "frame2bmp-report-$report.out")"
}

# The failed frames the report lists, and its list of them to submit again,
# against FILE: the frames, as listed, and nothing else.
check_failed_frames() {
    local label=$1 want=$2
    sed -n '/^failed frames:$/,/^[a-z ]*:$/p' "frame2bmp-report-$report.out" | sed '1d' |
        grep -v '^[a-z ]*:$' | sort >failed.got
    diff failed.got "$want" >failed.diff && pass "$label: the report lists the $(wc -l <"$want") failed frames" ||
        fail "$label: the report's failed frames differ (< reported, > failed): $(head -n 20 failed.diff)"
    [ "$(reported "failed list")" = "frame2bmp-$array.failed" ] &&
        tr '\0' '\n' <"frame2bmp-$array.failed" | sort | diff - "$want" >failed.diff &&
        pass "$label: frame2bmp-$array.failed holds them, to be submitted again" ||
        fail "$label: the failed list ($(reported "failed list")) differs: $(head -n 20 failed.diff)"
    grep -q '^other output:$' "frame2bmp-report-$report.out" &&
        fail "$label: the tasks wrote more than notices: $(sed -n '/^other output:$/,$p' "frame2bmp-report-$report.out" | head -n 20)"
}

# Each task is FAILED with exit code 1 when its output shows a failed
# frame, else COMPLETED with 0.
check_task_states() {
    local label=$1 tasks=$2 output task want got wrong="" failed=0 completed=0
    for task in $tasks; do
        output=frame2bmp-${array}_$task.out
        if grep -q -E "^frame2bmp: .*: (Can't open file|Read error|Can't create file|Write error|.* exists; not replaced)" "$output"; then
            want="JobState=FAILED ExitCode=1:0"
            failed=$((failed + 1))
        else
            want="JobState=COMPLETED ExitCode=0:0"
            completed=$((completed + 1))
        fi
        got=$(state "${array}_$task")
        [ "$got" = "$want" ] || wrong="$wrong task $task: $got, not $want;"
    done
    [ -z "$wrong" ] && pass "$label: $failed tasks with a failed frame FAILED, $completed COMPLETED" ||
        fail "$label:$wrong"
}

check_bitmaps() {
    local label=$1 result
    result=$("$frames_tool" check <good.list) && pass "$label: $(tail -n 1 <<<"$result") against the oracle" ||
        fail "$label: $(tail -n 1 <<<"$result"), the first: $(head -n 20 <<<"$result")"
}

# Inode and modification time of every bitmap: a kept one is never rewritten.
bitmap_stamps() { find frames -name '*.BMP' -printf '%p %i %T@\n' | sort; }

# The first run: four tasks of two CPUs each, two runs of frame2bmp in each.
# The node is drained while the array is submitted, so that no task has
# started when the list is rewritten (half its frames, in another order,
# and 500 that do not exist): the tasks convert the frames listed at
# submission, never those written after.
cp frames.list frames.submitted
scontrol update NodeName=frame2bmp-node State=DRAIN Reason=frame2bmp-test || die "the node cannot be drained"
submit_jobs --array=0-3 --cpus-per-task=2 frames.list
started=$(squeue -h -t RUNNING,COMPLETING,COMPLETED -o %i)
{ tac good.list | sed -n '1~2p'; seq -f 'frames/new/%05g.dat' 0 499; } >frames.list
scontrol update NodeName=frame2bmp-node State=RESUME || die "the node cannot be resumed"
await_jobs
[ -z "$started" ] && cmp -s "frame2bmp-$array.list" frames.submitted &&
    pass "first run: frame2bmp-$array.list is the list as submitted, and no task had started before it was rewritten" ||
    fail "first run: started before the list was rewritten: ${started:-none}; the copy: $(cmp "frame2bmp-$array.list" frames.submitted 2>&1)"
mv frames.submitted frames.list
check_counts "first run" "converted 2993 kept 0 skipped 0 failed 7 listed 3000 unaccounted 0 unfinished none requeued none"
check_failed_frames "first run" bad.list
[ "$(state "$report")" = "JobState=FAILED ExitCode=1:0" ] &&
    pass "first run: the report job, run after the array, is FAILED since frames failed" ||
    fail "first run: the report job is $(state "$report")"
check_task_states "first run" "0 1 2 3"
check_bitmaps "first run"
others=$(find frames -type f ! -name '*.dat' ! -name '*.BMP')
bitmaps=$(find frames -type f -name '*.BMP' | wc -l)
[ -z "$others" ] && [ "$bitmaps" -eq 2993 ] &&
    pass "first run: 2993 bitmaps and nothing else beside the frames" ||
    fail "first run: $bitmaps bitmaps; other files: $(head -n 20 <<<"$others")"

# By hand, given the id as `sbatch --parsable -M CLUSTER` prints it on a
# site of several clusters, the report reads the same files and says the
# same.
bash "$report_script" --program="$program" "$array;frame2bmp-test" >by-hand.out 2>&1
diff by-hand.out "frame2bmp-report-$report.out" >by-hand.diff &&
    pass "the report by hand, given ID;CLUSTER, says what the report job said" ||
    fail "the report by hand, given ID;CLUSTER, differs (< by hand): $(head -n 20 by-hand.diff)"

# A re-run, with another number of tasks, numbered from 1: two frames
# mended and three bitmaps removed are converted, every other bitmap is
# kept as it was, and a bitmap listed as a frame is passed over.
"$frames_tool" make <<<"${short[0]}"$'\n'"${short[2]}" || die "the frames could not be mended"
rm frames/a/00300.BMP frames/b/00005.BMP frames/b/01499.BMP
bitmap_stamps >stamps.before
printf '%s\n' "${short[1]}" "${missing[@]}" frames/a/00600.dat frames/a/00800.dat | sort >bad.list
grep -vxF -f bad.list frames.list >good.list
{ cat frames.list; echo frames/b/00007.BMP; } >rerun.list
submit --array=1-3 --cpus-per-task=1 rerun.list
check_counts "re-run" "converted 5 kept 2990 skipped 1 failed 5 listed 3001 unaccounted 0 unfinished none requeued none"
check_failed_frames "re-run" bad.list
check_task_states "re-run" "1 2 3"
check_bitmaps "re-run"
changed=$(bitmap_stamps | comm -13 stamps.before - | cut -d' ' -f1)
want=$(printf '%s\n' frames/a/00010.BMP frames/a/00300.BMP frames/a/01000.BMP frames/b/00005.BMP \
           frames/b/01499.BMP)
[ "$changed" = "$want" ] && pass "re-run: only the 5 missing bitmaps were written" ||
    fail "re-run: the bitmaps written were: $(head -n 20 <<<"$changed")"

# FRAME2BMP_FORCE=1 replaces: 40 frames of the second folder, no failure,
# so every task and the report COMPLETED. One CPU a task, two at once.
head -n 40 <(grep '^frames/b/' good.list) >force.list
bitmap_stamps >stamps.before
export FRAME2BMP_FORCE=1
submit --array=0-1 --cpus-per-task=1 force.list
unset FRAME2BMP_FORCE
check_counts "FRAME2BMP_FORCE=1" "converted 40 kept 0 skipped 0 failed 0 listed 40 unaccounted 0 unfinished none requeued none"
check_task_states "FRAME2BMP_FORCE=1" "0 1"
[ "$(state "$report")" = "JobState=COMPLETED ExitCode=0:0" ] &&
    pass "FRAME2BMP_FORCE=1: the report job is COMPLETED" ||
    fail "FRAME2BMP_FORCE=1: the report job is $(state "$report")"
changed=$(bitmap_stamps | comm -13 stamps.before - | cut -d' ' -f1)
[ "$changed" = "$(sed 's/\.dat$/.BMP/' force.list)" ] &&
    pass "FRAME2BMP_FORCE=1: the 40 bitmaps, and only those, were rewritten" ||
    fail "FRAME2BMP_FORCE=1: the bitmaps rewritten were: $(head -n 50 <<<"$changed")"
check_bitmaps "FRAME2BMP_FORCE=1"

# Bitmaps not replaced are failures too. A stand-in runs frame2bmp as the
# array would, less its -n: asked nothing (standard input is no terminal),
# it replaces none of three bitmaps, and writes the one that is missing.
cat >asks <<EOF
#!/bin/sh
jobs=\$2
shift 3
exec "$program" -j "\$jobs" "\$@"
EOF
chmod +x asks
printf 'frames/b/%05d.dat\n' 200 201 202 203 >asks.list
head -n 3 asks.list | sort >bad.list
rm frames/b/00203.BMP
FRAME2BMP=$PWD/asks submit --array=0-1 --cpus-per-task=1 asks.list
check_counts "not replaced" "converted 1 kept 0 skipped 0 failed 3 listed 4 unaccounted 0 unfinished none requeued none"
check_failed_frames "not replaced" bad.list
check_task_states "not replaced" "0 1"

# A task cancelled while it writes a bitmap. Task 1 of 2 runs frame2bmp
# under strace, which holds it just after it gave the new file for its
# 100th frame's bitmap the old bitmap's mode (fchmod, once a replacement),
# under the hidden temporary name it waits in for its group, before the
# rename that would replace the old bitmap. It is held once that hidden
# name is seen to stay. scancel's SIGTERM must leave no temporary and the old bitmap
# whole; the task is CANCELLED, and the report names it and counts the
# frames no task told about. How many the held task told of before its
# hold depends on how its frames were grouped for their flush (a group is
# also flushed when it has waited long enough), so what is checked holds
# whatever the grouping: every frame told of was replaced, the report counts
# exactly those as converted and every other one as unaccounted.
cat >holds <<EOF
#!/bin/sh
[ "\$SLURM_ARRAY_TASK_ID" = 1 ] || exec "$program" "\$@"
exec strace -f -qq -I 1 -o /dev/null -e trace=fchmod \\
    -e inject=fchmod:delay_exit=120000000:when=100 "$program" "\$@"
EOF
chmod +x holds
temporaries() { find frames -name '.*.frame2bmp-*'; }
grep '^frames/b/' good.list | head -n 400 >hold.list
bitmap_stamps >stamps.before
export FRAME2BMP_FORCE=1
FRAME2BMP=$PWD/holds submit_jobs --array=0-1 --cpus-per-task=1 hold.list
unset FRAME2BMP_FORCE
held=""
for _ in $(seq 300); do
    held=$(temporaries)
    [ -n "$held" ] && sleep 0.5 && [ "$(temporaries)" = "$held" ] && break
    held=""
    sleep 0.1
done
[ -n "$held" ] || die "task 1 was not held with a temporary named: $(squeue); $(cat "frame2bmp-${array}_1.out")"
pass "a task cancelled: held with $held named"
scancel "${array}_1"
await_jobs
left=$(temporaries)
[ -z "$left" ] && pass "a task cancelled: no temporary left" ||
    fail "a task cancelled: temporaries left: $left"
# Task 0 told of its 200 frames, the held task of fewer than its 100th:
# those whose group was flushed and named before the hold.
told_of() { sed -n 's/^frame2bmp: \(.*\): written .*/\1/p' "frame2bmp-${array}_$1.out" | sort -u; }
told=$( (told_of 0; told_of 1) | sort -u)
told0=$(told_of 0 | wc -l)
told1=$(told_of 1 | wc -l)
[ "$told0" -eq 200 ] && [ "$told1" -lt 100 ] &&
    pass "a task cancelled: task 0 told of its 200 frames, the held task of $told1" ||
    fail "a task cancelled: task 0 told of $told0 frames of 200, the held task of $told1 (held at its 100th)"
replaced=$(bitmap_stamps | comm -13 stamps.before - | cut -d' ' -f1 | sed 's/\.BMP$/.dat/')
not_replaced=$(comm -23 <(echo "$told") <(echo "$replaced"))
[ -z "$not_replaced" ] && pass "a task cancelled: every frame told of was replaced" ||
    fail "a task cancelled: told of but not replaced: $(head -n 10 <<<"$not_replaced")"
told=$(wc -l <<<"$told")
check_counts "a task cancelled" \
    "converted $told kept 0 skipped 0 failed 0 listed 400 unaccounted $((400 - told)) unfinished 1 requeued none"
[ "$(state "${array}_1" | cut -d' ' -f1)" = JobState=CANCELLED ] &&
    [ "$(state "$report")" = "JobState=FAILED ExitCode=1:0" ] &&
    grep -q -E '^slurmstepd[^ ]*: .*CANCELLED' "frame2bmp-report-$report.out" &&
    pass "a task cancelled: the task CANCELLED, the report FAILED, Slurm's notice shown" ||
    fail "a task cancelled: task $(state "${array}_1"), report $(state "$report"): $(head -n 30 "frame2bmp-report-$report.out")"
result=$("$frames_tool" check <hold.list) && pass "a task cancelled: $(tail -n 1 <<<"$result"), the held one's old bitmap whole" ||
    fail "a task cancelled: $(tail -n 1 <<<"$result"), the first: $(head -n 20 <<<"$result")"

# frame2bmp-submit leaves nothing queued and nothing on disk when a step
# fails. First a request the node cannot meet (four CPUs a task on two):
# sbatch --test-only finds it before anything is submitted, and the line
# names the setting to change.
nothing_left() {
    local label=$1 before=$2
    for _ in $(seq 50); do [ -z "$(squeue -h)" ] && break; sleep 0.2; done
    local queued after
    queued=$(squeue -h -o '%i %T %r')
    after=$(ls -A)
    [ -z "$queued" ] && [ "$after" = "$before" ] &&
        pass "$label: nothing queued, nothing left in the folder" ||
        fail "$label: queued: ${queued:-nothing}; new in the folder: $(comm -13 <(echo "$before") <(echo "$after"))"
}
head -n 4 good.list >small.list
before=$(ls -A)
FRAME2BMP=$program "$submit_script" --array=0-1 --cpus-per-task=4 small.list >"$work/said" 2>&1
status=$?
said=$(cat "$work/said")
[ $status -ne 0 ] && grep -q -- '--cpus-per-task' <<<"$said" && grep -q 'Nothing was submitted' <<<"$said" &&
    pass "a request the node cannot meet: refused before submitting, naming --cpus-per-task" ||
    fail "a request the node cannot meet: status $status: $said"
nothing_left "a request the node cannot meet" "$before"

# Then each later step made to fail, by a stand-in for its command that
# fails on that call and passes every other to the real one.
mkdir -p "$work/failing"
for tool in sbatch scontrol cp; do
    cat >"$work/failing/$tool" <<STANDIN
#!/bin/bash
if [ "\$FAIL_TOOL" = $tool ] && [[ " \$* " == *"\$FAIL_WHEN"* ]]; then
    echo "$tool: error: \$FAIL_SAYING" >&2
    exit 1
fi
exec $(command -v "$tool") "\$@"
STANDIN
    chmod +x "$work/failing/$tool"
done
steps=(
    "the held array|sbatch|--hold|Batch job submission failed: Invalid account"
    "the copy of the list|cp|frame2bmp-|cannot create regular file: Disk quota exceeded"
    "the array's account and partition|scontrol|show job|Transport endpoint is not connected"
    "the report job|sbatch|--dependency|Batch job submission failed: Job dependency problem"
    "the release|scontrol|release|Requested partition configuration not available now"
)
for step in "${steps[@]}"; do
    IFS='|' read -r label tool when saying <<<"$step"
    before=$(ls -A)
    PATH=$work/failing:$PATH FAIL_TOOL=$tool FAIL_WHEN=$when FAIL_SAYING=$saying FRAME2BMP=$program \
        "$submit_script" --array=0-1 --cpus-per-task=1 small.list >"$work/said" 2>&1
    status=$?
    said=$(cat "$work/said")
    [ $status -ne 0 ] && grep -q "$saying" <<<"$said" &&
        pass "$label fails: frame2bmp-submit fails and says why" ||
        fail "$label fails: status $status: $said"
    # What it says it removed was there: the copy's .part is renamed
    # before any later step.
    grep -q '\.list\.part' <<<"$said" && fail "$label fails: it names a file that was not there: $said"
    nothing_left "$label fails" "$before"
done

# A site that passes tasks no environment (SBATCH_EXPORT=NONE): the
# program and --force reach them all the same, on their command line.
bitmap_stamps >stamps.before
export SBATCH_EXPORT=NONE FRAME2BMP_FORCE=1
submit --array=0-1 --cpus-per-task=1 small.list
unset SBATCH_EXPORT FRAME2BMP_FORCE
check_counts "SBATCH_EXPORT=NONE" "converted 4 kept 0 skipped 0 failed 0 listed 4 unaccounted 0 unfinished none requeued none"
changed=$(bitmap_stamps | comm -13 stamps.before - | cut -d' ' -f1)
[ "$changed" = "$(sed 's/\.dat$/.BMP/' small.list)" ] &&
    pass "SBATCH_EXPORT=NONE: the program ran and replaced the 4 bitmaps" ||
    fail "SBATCH_EXPORT=NONE: rewritten: $changed; $(cat "frame2bmp-${array}_0.out")"

# The recipe of the README and of the Slurm guide, as written there, over
# names that break careless scripts, with the site settings set as a user
# sets them (one CPU a task: this node has two, and a hundred tasks): every
# frame converted but those cut short, which the report lists exactly, in
# frame2bmp-JOB.failed; mended, that list submitted again converts them.
names=(plain.dat " lead.dat" -dash.dat "x: y.dat" $'t\tab.dat' $'new\nline.dat' $'vid\xc3\xa9o\xff.dat'
       "it's: 'q'.dat" '$HOME.dat')
for document in "$source_dir/README.md" "$source_dir/examples/slurm/README.md"; do
    doc=${document#"$source_dir"/}
    text=$(recipe "$document" slurm-submit)
    [ -n "$text" ] || { fail "$doc: no recipe slurm-submit"; continue; }
    # slurm-clean and slurm-rerun: node_death_test.sh runs them.
    recipe_names "$document" | grep -v -x -E 'slurm-submit|slurm-clean|slurm-rerun|globs|failed-frames|loop' |
        while read -r name; do fail "$doc: the recipe $name is run by no test"; done
    folder=$work/run/recipe-$(basename "$(dirname "$document")")
    rm -rf "$folder" && mkdir -p "$folder/frames/deep" "$folder/examples" &&
        cp -r "$source_dir/examples/slurm" "$folder/examples/" &&
        sed -i 's/^#SBATCH --cpus-per-task=4$/#SBATCH --cpus-per-task=1/' "$folder/examples/slurm/frame2bmp-array.sbatch" ||
        die "no folder for the recipe"
    cut=()
    for name in "${names[@]}"; do
        cp frames/b/00000.dat "$folder/frames/$name" && cp frames/b/00000.dat "$folder/frames/deep/$name" ||
            die "the frames could not be made"
        truncate -s 1000 "$folder/frames/deep/$name"
        cut+=("frames/deep/$name")
    done
    (cd "$folder" && FRAME2BMP=$program bash -c "$text" sh) >"$folder/recipe.out" 2>&1 ||
        { fail "$doc: the recipe failed: $(cat "$folder/recipe.out")"; continue; }
    array=$(sed -n 's/^array job \([0-9]*\): .*/\1/p' "$folder/recipe.out")
    report=$(sed -n 's/^report job \([0-9]*\): .*/\1/p' "$folder/recipe.out")
    await_jobs
    cd "$folder" || die "no $folder"
    n=${#names[@]}
    check_counts "$doc: the recipe" "converted $n kept 0 skipped 0 failed $n listed $((2 * n)) unaccounted 0 unfinished none requeued none"
    printf '%s\0' "${cut[@]}" | sort -z >want
    sort -z "frame2bmp-$array.failed" >got 2>/dev/null
    cmp -s want got && pass "$doc: the recipe: frame2bmp-$array.failed holds the $n frames that failed, exactly" ||
        fail "$doc: the recipe: the failed list: $(tr '\0' '|' <got | cat -A); wanted $(tr '\0' '|' <want | cat -A)"
    for name in "${cut[@]}"; do cp "frames/plain.dat" "$name"; done
    FRAME2BMP=$program examples/slurm/frame2bmp-submit --array=0-3 "frame2bmp-$array.failed" >submit.out 2>&1 ||
        fail "$doc: the failed list submitted again: $(cat submit.out)"
    array=$(sed -n 's/^array job \([0-9]*\): .*/\1/p' submit.out)
    report=$(sed -n 's/^report job \([0-9]*\): .*/\1/p' submit.out)
    await_jobs
    check_counts "$doc: the failed list again" "converted $n kept 0 skipped 0 failed 0 listed $n unaccounted 0 unfinished none requeued none"
    wrong=""
    for name in "${names[@]}"; do
        cmp -s "frames/${name%.dat}.BMP" "frames/deep/${name%.dat}.BMP" || wrong="$wrong $(printf '%q' "$name")"
    done
    [ -z "$wrong" ] && pass "$doc: every name converted, the same bitmap beside each" ||
        fail "$doc: bitmaps wrong or missing for:$wrong"
    cd "$work/run" || die "no run folder"
done

# Every daemon ends at the signal, and the folder goes with them.
cd / || die "no /"
pids="${daemon_pid[*]}"
stop_cluster
alive=$(for pid in $pids; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done)
[ -z "$alive" ] && pass "munged, slurmctld and slurmd stopped" || fail "still running: $alive"

finish_report

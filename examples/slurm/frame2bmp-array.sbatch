#!/bin/bash
# ===== SITE SETTINGS: change these ==========================================
# Account and partition: your site's names for them (`sacctmgr show assoc
# user=$USER`, `sinfo -s`). Left as they are ("##SBATCH" is no option),
# Slurm takes your default account and the site's default partition; take
# away one "#" to use a line. frame2bmp-submit gives the report job the
# same account and partition as this array.
##SBATCH --account=CHANGE-ME
##SBATCH --partition=CHANGE-ME
#
# Time: each task's limit. It must cover the largest share: frames listed
# / tasks / CPUs a task / frames a second one core gets from your shared
# file system (a core converts about 17,000 a second from a local disk, ext4, on an AMD EPYC, docs/speed.md;
# file systems shared over a network are slower, often far slower).
#SBATCH --time=01:00:00
#
# Memory for each task, whatever its number of CPUs. frame2bmp -j N (one
# thread a CPU) peaks at about 1 MiB + 0.12 MiB a thread: 1.3 MiB with
# -j 1, 1.4 with -j 2, 2.1 with -j 8, 4.7 with -j 32 (maximum resident set
# over 1000 frames, bitmaps new or replaced, bench/peak_rss; AMD EPYC,
# 2026-12-13). The task's bash, awk and xargs add about 7 MiB. The rest of
# the 1 GiB is room for the page cache of the bitmaps being written, which
# Slurm's cgroups charge to the task, and keeps above the least that many
# sites accept.
#SBATCH --mem=1G
#
# CPUs for each task: frame2bmp converts on one thread for each.
#SBATCH --cpus-per-task=4
# ============================================================================
#SBATCH --job-name=frame2bmp
#SBATCH --ntasks=1
#SBATCH --output=frame2bmp-%A_%a.out
# A task that Slurm runs again (requeued after its node died, or preempted)
# adds to its output file rather than emptying it: what the first run said
# stays for the report.
#SBATCH --open-mode=append
#
# Converts every frame of a list as a Slurm job array. Submitted by
# frame2bmp-submit, which first copies the list to frame2bmp-JOB.list in
# the folder it is run in, so that every task reads the same frames
# however the list changes after submission, and names the program and
# whether to replace on the script's command line, since many sites pass
# tasks no environment (--export=NONE):
#
#   frame2bmp-submit --array=0-99 LIST
#
# (by hand: `sbatch --array=0-99 frame2bmp-array.sbatch --program=PATH
# LIST` reads LIST itself when each task starts, which is safe only for a
# list nobody rewrites before the last task has started).
#
#   frame2bmp-array.sbatch [--program=PATH] [--force] [LIST]
#
# LIST holds the frames' paths (a relative path starts from the folder
# sbatch was run in), each ended by a NUL byte as `find -print0` writes
# them, or one a line, when it holds no NUL byte (names with a newline need
# the first); empty entries are passed over. Each array task takes its
# share of the list, a run of consecutive entries so that it works in as
# few folders as it can, and converts it with every CPU Slurm gave it. Any
# range of task numbers works (0-9, 1-1000, 0-999%50 to run at most 50 at
# once); the shares always cover the whole list once.
#
# Nothing is asked: existing bitmaps are kept (frame2bmp -n), so a re-run,
# with any number of tasks, converts only what is still missing. With
# --force (FRAME2BMP_FORCE=1 given to frame2bmp-submit) they are replaced
# (-f). --program names the program (frame2bmp-submit gives its full path);
# without it, FRAME2BMP if the task has it, else `frame2bmp` on the PATH.
#
# Each task writes frame2bmp-JOB_TASK.out: one line from frame2bmp for each
# frame (-v: written, kept, skipped, or what failed), and its own lines,
# which begin with "frame2bmp-array:". A task in which any frame failed
# exits with a non-zero status, and Slurm records it as FAILED. A task
# cancelled or out of time is sent SIGTERM: frame2bmp removes the
# temporary file it was writing and ends, and Slurm records CANCELLED or
# TIMEOUT. A task whose node dies is run again by Slurm (requeued, where the
# site lets it) from the start of its share: what the dead run wrote and
# reported is kept (-n), and its output file grows by the new run's lines,
# after a line that gives Slurm's count of restarts. The hidden temporary
# files a dead run leaves in the frames' folders are removed by the report
# (frame2bmp --clean), once no task of the array runs any more.
# frame2bmp-report.sbatch, run after the array, sums it all up.
set -u

me=frame2bmp-array
die() {
    echo "$me: $*" >&2
    exit 2
}

usage="usage: frame2bmp-array.sbatch [--program=PATH] [--force] [LIST]"
program=${FRAME2BMP:-frame2bmp}
mode=-n
[ "${FRAME2BMP_FORCE:-0}" != 1 ] || mode=-f
while [ $# -gt 0 ]; do
    case $1 in
        --program=?*) program=${1#--program=} ;;
        --force) mode=-f ;;
        --) shift; break ;;
        -*) die "$1: unknown option; $usage" ;;
        *) break ;;
    esac
    shift
done
[ $# -le 1 ] || die "$usage"
job=${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-}}
if [ $# -eq 1 ]; then
    list=$1
else
    # The snapshot frame2bmp-submit made before it let the job start.
    list=${SLURM_SUBMIT_DIR:-.}/frame2bmp-$job.list
    { [ -n "$job" ] && [ -e "$list" ]; } ||
        die "no list: submit with frame2bmp-submit, or give sbatch the LIST after this script"
fi
{ [ -f "$list" ] && [ -r "$list" ]; } || die "$list: not a readable file"
cpus=${SLURM_CPUS_PER_TASK:-1}

# This task's place among the array's tasks, counted from 0 (outside an
# array, the one task).
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
step=${SLURM_ARRAY_TASK_STEP:-1}
offset=$(( ${SLURM_ARRAY_TASK_ID:-0} - ${SLURM_ARRAY_TASK_MIN:-0} ))
task=$(( offset / step ))
{ [ $((offset % step)) -eq 0 ] && [ "$task" -lt "$tasks" ]; } ||
    die "task ${SLURM_ARRAY_TASK_ID:-} is not in --array=MIN-MAX[:STEP]; give the tasks as a range"

# The list's frames, each ended by a NUL byte (the last maybe not), empty
# ones passed over. A list with a NUL byte is one find -print0 wrote: a
# path never holds one.
frames_of() {
    if [ -n "$(tr -cd '\0' <"$list" | head -c 1 | tr '\0' x)" ]; then
        sed -z '/^$/d' "$list"
    else
        tr '\n' '\0' <"$list" | sed -z '/^$/d'
    fi
}

# Frames first+1 to last of the list: the same cut in every task, so the
# shares meet without overlapping.
frames=$(frames_of | sed -z -n '$=' | tr -d '\0\n') || die "$list: cannot be read"
frames=${frames:-0}
first=$(( task * frames / tasks ))
last=$(( (task + 1) * frames / tasks ))
cpus_said="$cpus CPUs"
[ "$cpus" != 1 ] || cpus_said="1 CPU"
# A run that Slurm requeued says so first, on a line of its own even when
# the dead run's last line was cut short (its node's unwritten cache lost).
restarts=${SLURM_RESTART_COUNT:-0}
[ "$restarts" = 0 ] || printf '\n%s\n' "$me: task $task of $tasks: restart $restarts"
echo "$me: task $task of $tasks: frames $((first + 1)) to $last of $frames in $list, $cpus_said"

share() {
    [ "$last" -gt "$first" ] || return 0
    frames_of | sed -z -n "$((first + 1)),${last}p"
}

# One frame2bmp run over the share, on a thread for each CPU (xargs starts
# another only for a share longer than a command line holds). --sync: a
# bitmap the task reports written is on disk, so that a node that goes down
# after it costs nothing the report counted; what it left half-written is
# empty or no whole bitmap, and a re-run converts it or lists it. xargs gives
# it no standard input; with -n it would not read it anyway.
share | xargs -r -0 "$program" -j "$cpus" "$mode" -v --sync --
status=$?
# xargs says 123 when a run exited with 1 (a frame failed): the status
# frame2bmp itself gives for that. Anything else (the program missing or
# killed) is passed on as xargs gives it.
[ "$status" -ne 123 ] || status=1
echo "$me: task $task of $tasks: finished with status $status"
exit "$status"

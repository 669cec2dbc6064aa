#!/bin/bash
# Converts every frame listed in a file, as a Slurm job array:
#
#   sbatch --array=0-99 frame2bmp-array.sbatch LIST
#
# LIST holds one frame path a line (a relative path starts from the folder
# sbatch was run in; empty lines are passed over). Each array task takes its
# share of the list, a run of consecutive lines so that it works in as few
# folders as it can, and converts it with every CPU Slurm gave it. Any range
# of task numbers works (0-9, 1-1000, 0-999%50 to run at most 50 at once);
# the shares always cover the whole list once.
#
# Nothing is asked: existing bitmaps are kept (frame2bmp -n), so a re-run,
# with any number of tasks, converts only what is still missing. With
# FRAME2BMP_FORCE=1 in sbatch's environment they are replaced (-f).
# FRAME2BMP names the program when it is not `frame2bmp` on the PATH.
#
# Each task writes frame2bmp-JOB_TASK.out: one line from frame2bmp for each
# frame (-v: written, kept, skipped, or what failed), and its own lines,
# which begin with "frame2bmp-array:". A task in which any frame failed
# exits with a non-zero status, and Slurm records it as FAILED.
# frame2bmp-report.sbatch, run after the array, sums the files up.
#
# The sizes below are for one task, and the command line's options override
# them (sbatch --cpus-per-task=16 ...). A frame2bmp run needs well under
# 8 MiB; one core converts thousands of frames a second when the disks keep
# up. --time must cover the largest share: frames in the list / tasks /
# CPUs per task / (frames a second one core gets from your file system).
#
#SBATCH --job-name=frame2bmp
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=32M
#SBATCH --time=01:00:00
#SBATCH --output=frame2bmp-%A_%a.out
set -u

me=frame2bmp-array
die() {
    echo "$me: $*" >&2
    exit 2
}

[ $# -eq 1 ] || die "usage: sbatch --array=FIRST-LAST frame2bmp-array.sbatch LIST"
list=$1
[ -f "$list" ] && [ -r "$list" ] || die "$list: not a readable file"
program=${FRAME2BMP:-frame2bmp}
if [ "${FRAME2BMP_FORCE:-0}" = 1 ]; then mode=-f; else mode=-n; fi
cpus=${SLURM_CPUS_PER_TASK:-1}

# This task's place among the array's tasks, counted from 0 (outside an
# array, the one task).
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
step=${SLURM_ARRAY_TASK_STEP:-1}
offset=$(( ${SLURM_ARRAY_TASK_ID:-0} - ${SLURM_ARRAY_TASK_MIN:-0} ))
task=$(( offset / step ))
[ $((offset % step)) -eq 0 ] && [ "$task" -lt "$tasks" ] ||
    die "task ${SLURM_ARRAY_TASK_ID:-} is not in --array=MIN-MAX[:STEP]; give the tasks as a range"

# Lines first+1 to last of the frames in the list: the same cut in every
# task, so the shares meet without overlapping.
frames=$(awk 'length { n++ } END { print n + 0 }' "$list") || die "$list: cannot be read"
first=$(( task * frames / tasks ))
last=$(( (task + 1) * frames / tasks ))
echo "$me: task $task of $tasks: frames $((first + 1)) to $last of $frames in $list, $cpus CPUs"

share() {
    awk -v first="$first" -v last="$last" 'length { if (++n > last) exit; if (n > first) print }' "$list"
}

# One frame2bmp run over the share, on a thread for each CPU (xargs starts
# another only for a share longer than a command line holds). xargs gives
# it no standard input; with -n it would not read it anyway.
share | xargs -r -d '\n' "$program" -j "$cpus" "$mode" -v --
status=$?
# xargs says 123 when a run exited with 1 (a frame failed): the status
# frame2bmp itself gives for that. Anything else (the program missing or
# killed) is passed on as xargs gives it.
[ "$status" -ne 123 ] || status=1
echo "$me: task $task of $tasks: finished with status $status"
exit "$status"

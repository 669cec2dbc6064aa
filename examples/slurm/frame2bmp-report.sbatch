#!/bin/bash
# Sums up a frame2bmp-array.sbatch job from its tasks' output files: how
# many frames were converted, kept, skipped and failed, which failed and
# why, and which tasks did not finish their share. Submitted to run once the array has
# ended, however it ended:
#
#   array=$(sbatch --parsable --array=0-99 frame2bmp-array.sbatch LIST)
#   sbatch --dependency=afterany:$array frame2bmp-report.sbatch $array LIST
#
# or run by hand, in the folder the array was submitted from:
#
#   bash frame2bmp-report.sbatch ARRAY_JOB_ID [LIST]
#
# It reads frame2bmp-ARRAY_JOB_ID_*.out there. Given the LIST, it also
# counts the frames no task accounted for. It exits with 1 when a frame
# failed or is unaccounted for or a task did not finish, so that Slurm
# records the report itself as FAILED then.
#
#SBATCH --job-name=frame2bmp-report
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=64M
#SBATCH --time=00:30:00
#SBATCH --output=frame2bmp-report-%j.out
set -u

me=frame2bmp-report
die() {
    echo "$me: $*" >&2
    exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: frame2bmp-report.sbatch ARRAY_JOB_ID [LIST]"
job=$1
list=${2:-}
shopt -s nullglob
outputs=(frame2bmp-"$job"_*.out)
[ ${#outputs[@]} -gt 0 ] || die "no frame2bmp-${job}_*.out in $PWD"

# frame2bmp -v says one line for each frame: "frame2bmp: PATH: written",
# "...: kept", "...: skipped: WHY", or the failure, "frame2bmp: PATH: TEXT"
# with TEXT one of the four below and perhaps ": reason" after it.
failure="^frame2bmp: .*: (Can't open file|Read error|Can't create file|Write error)"
count() { cat "${outputs[@]}" | grep -c -E "$1"; }
converted=$(count '^frame2bmp: .*: written$')
kept=$(count '^frame2bmp: .*: kept$')
skipped=$(count '^frame2bmp: .*: skipped: ')
failed=$(count "$failure")

# The tasks' own lines: "frame2bmp-array: task I of N: ..." when a task
# starts, "...: finished with status S" when it ends. A task finished its
# share when it says so with status 0, or 1 for frames that failed; any
# other status means its runs were stopped (cancelled, out of time).
unfinished=$(cat "${outputs[@]}" | awk '
    /^frame2bmp-array: task [0-9]+ of [0-9]+: / { tasks = $5 + 0 }
    /^frame2bmp-array: task [0-9]+ of [0-9]+: finished with status [01]$/ { finished[$3 + 0] = 1 }
    END {
        if (tasks == 0) { print "all"; exit }
        for (t = 0; t < tasks; t++) if (!(t in finished)) printf "%s%d", (n++ ? " " : ""), t
        print ""
    }')

echo "$me: job $job, ${#outputs[@]} output files"
echo "converted: $converted"
echo "kept: $kept"
echo "skipped: $skipped"
echo "failed: $failed"
unaccounted=0
if [ -n "$list" ]; then
    listed=$(awk 'length { n++ } END { print n + 0 }' "$list") || die "$list: cannot be read"
    unaccounted=$((listed - converted - kept - skipped - failed))
    echo "listed: $listed"
    echo "unaccounted: $unaccounted"
fi
echo "unfinished tasks: ${unfinished:-none}"
if [ "$failed" -gt 0 ]; then
    echo "failed frames:"
    cat "${outputs[@]}" | grep -E "$failure" | sed 's/^frame2bmp: //'
fi
# Anything else: a task's complaint about its arguments, the shell's or
# xargs', Slurm's own notices (a time limit, a cancellation).
other=$(cat "${outputs[@]}" | grep -v -E "$failure" |
        grep -v -E '^frame2bmp: .*: (written|kept)$|^frame2bmp: .*: skipped: ' |
        grep -v -E '^frame2bmp-array: task [0-9]+ of [0-9]+: (frames|finished) ')
if [ -n "$other" ]; then
    echo "other output:"
    head -n 50 <<<"$other"
fi

[ "$failed" -eq 0 ] && [ "$unaccounted" -eq 0 ] && [ -z "$unfinished" ]

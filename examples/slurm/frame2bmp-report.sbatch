#!/bin/bash
# ===== SITE SETTINGS: change these ==========================================
# The report reads the tasks' output files once: a minute for a million
# frames. frame2bmp-submit gives it the array's account and partition.
#SBATCH --time=00:30:00
#SBATCH --mem=1G
# ============================================================================
#SBATCH --job-name=frame2bmp-report
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=frame2bmp-report-%j.out
#
# Sums up a frame2bmp-array.sbatch job from its tasks' output files: how
# many frames were converted, kept, skipped and failed, which failed, and
# which tasks did not finish their share. frame2bmp-submit submits it to
# run once the array has ended, however it ended. It also runs by hand, in
# the folder the array was submitted from:
#
#   bash frame2bmp-report.sbatch ARRAY_JOB_ID [LIST]
#
# ARRAY_JOB_ID may be what `sbatch --parsable` printed, "ID;CLUSTER" too.
# It reads frame2bmp-ID_*.out there, and counts the frames no task told
# about in LIST, by default frame2bmp-ID.list, the copy frame2bmp-submit
# made. The failed frames, one a line, also go to frame2bmp-ID.failed,
# a list to submit again once their cause is mended. It exits with 1 when
# a frame failed or is unaccounted for or a task did not finish, so that
# Slurm records the report itself as FAILED then.
set -u

me=frame2bmp-report
die() {
    echo "$me: $*" >&2
    exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: frame2bmp-report.sbatch ARRAY_JOB_ID [LIST]"
job=${1%%;*}
[ -n "$job" ] || die "no job id in '$1'"
list=${2:-}
[ -n "$list" ] || [ ! -e "frame2bmp-$job.list" ] || list=frame2bmp-$job.list
shopt -s nullglob
outputs=(frame2bmp-"$job"_*.out)
[ ${#outputs[@]} -gt 0 ] || die "no frame2bmp-${job}_*.out in $PWD"
failed_list=frame2bmp-$job.failed

# One pass over the tasks' output. frame2bmp -v says one line for each
# frame, which begins with the frame as it was given:
#   frame2bmp: FRAME: written OUTPUT        frame2bmp: FRAME: kept OUTPUT
#   frame2bmp: FRAME: skipped: WHY
# or what failed: "Can't open file", "Read error", "Can't create file
# OUTPUT", "Write error on OUTPUT" (each with ": REASON"), "OUTPUT exists;
# not replaced". The frame ends at the first ": " that one of these
# follows, since a reason may hold anything ("Read-only file system").
# Besides: "made folder DIR", "N frames: ..." after several frames. The
# tasks' own lines, "frame2bmp-array: task I of N: ...", start and finish
# each share; a task finished its share when it says so with status 0, or
# 1 for frames that failed. Anything else (a task's complaint about its
# arguments, the shell's or xargs', Slurm's notice of a cancellation or a
# time limit) is shown as it is.
listed=-1
if [ -n "$list" ]; then
    listed=$(awk 'length { n++ } END { print n + 0 }' "$list") || die "$list: cannot be read"
fi
rm -f -- "$failed_list"

echo "$me: job $job, ${#outputs[@]} output files${list:+, frames from $list}"
awk -v listed="$listed" -v failed_list="$failed_list" '
    function show(title, lines, n, most,    i) {
        if (n == 0) return
        print title
        for (i = 1; i <= n && i <= most; i++) print lines[i]
        if (n > most) print "... and " (n - most) " more"
    }
    /^frame2bmp-array: task [0-9]+ of [0-9]+: / {
        tasks = $5 + 0
        if ($0 ~ /: finished with status [01]$/) finished[$3 + 0] = 1
        if ($0 ~ /: (frames [0-9]+ to [0-9]+ of [0-9]+ in .*|finished with status [0-9]+)$/) next
    }
    /^frame2bmp: / {
        rest = substr($0, 12)
        if (match(rest, /: (Can.t open file|Read error|Can.t create file|Write error|.* exists; not replaced)/)) {
            frame[++failed] = substr(rest, 1, RSTART - 1)
            print frame[failed] > failed_list
            if (failed <= 50) why[failed] = $0
            next
        }
        if (rest ~ /: written( .*)?$/) { converted++; next }
        if (rest ~ /: kept( .*)?$/) { kept++; next }
        if (rest ~ /: skipped: /) { skipped++; next }
        if (rest ~ /^made folder |^[0-9]+ frames?: /) next
    }
    { if (++others <= 50) other[others] = $0 }
    END {
        printf "converted: %d\nkept: %d\nskipped: %d\nfailed: %d\n", converted, kept, skipped, failed
        unaccounted = 0
        if (listed >= 0) {
            unaccounted = listed - converted - kept - skipped - failed
            printf "listed: %d\nunaccounted: %d\n", listed, unaccounted
        }
        if (tasks == 0) unfinished = "all"
        for (t = 0; t < tasks; t++) if (!(t in finished)) unfinished = unfinished (unfinished == "" ? "" : " ") t
        print "unfinished tasks: " (unfinished == "" ? "none" : unfinished)
        if (failed) {
            print "failed list: " failed_list
            print "failed frames:"
            for (i = 1; i <= failed; i++) print frame[i]
        }
        show("why they failed:", why, failed, 50)
        show("other output:", other, others, 50)
        exit !(failed == 0 && unaccounted == 0 && unfinished == "")
    }' "${outputs[@]}"

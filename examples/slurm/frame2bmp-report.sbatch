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
# many frames were converted, kept, skipped and failed, which failed, which
# tasks did not finish their share and which Slurm ran more than once; then
# removes from the frames' folders the hidden temporary files that runs
# which died left there (frame2bmp --clean). frame2bmp-submit submits it to
# run once the array has ended, however it ended, and names the program on
# its command line. It also runs by hand, in the folder the array was
# submitted from:
#
#   bash frame2bmp-report.sbatch [--program=PATH] ARRAY_JOB_ID [LIST]
#
# ARRAY_JOB_ID may be what `sbatch --parsable` printed, "ID;CLUSTER" too.
# It reads frame2bmp-ID_*.out there, and counts the frames no task told
# about in LIST, by default frame2bmp-ID.list, the copy frame2bmp-submit
# made. The failed frames, each ended by a NUL byte as find -print0 ends
# them (a name may hold a newline), also go to frame2bmp-ID.failed, a list
# to submit again once their cause is mended. It exits with 1 when a frame
# failed or is unaccounted for, a task did not finish, or a dead run's
# temporary file could not be removed, so that Slurm records the report
# itself as FAILED then. --program names frame2bmp (frame2bmp-submit gives
# its full path); without it, FRAME2BMP if set, else frame2bmp on the PATH.
#
# The temporaries are removed here, once every task of the array has ended,
# and not by a task Slurm runs again: frame2bmp --clean never removes a
# file that a live run holds, but on a shared file system whose locks one
# node does not see from another (examples/slurm/README.md) it could take
# a live task's file on another node for a dead one's.
set -u

me=frame2bmp-report
die() {
    echo "$me: $*" >&2
    exit 2
}

usage="usage: frame2bmp-report.sbatch [--program=PATH] ARRAY_JOB_ID [LIST]"
program=${FRAME2BMP:-frame2bmp}
case ${1:-} in
    --program=?*) program=${1#--program=}; shift ;;
    -*) die "$1: unknown option; $usage" ;;
esac
{ [ $# -ge 1 ] && [ $# -le 2 ]; } || die "$usage"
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
# not replaced". FRAME is the path as it is, up to the first ": " (it then
# holds no colon), or, when it holds a colon or a control byte or begins
# with a quote, a dollar or a backslash, quoted as the shell quotes it:
# 'x: y.dat', 'a'$'\n''b.dat'. Besides: "made folder DIR", "N frames: ..."
# after several frames. The tasks' own lines, "frame2bmp-array: task I of
# N: ...", start and finish each share; a task finished its share when it
# says so with status 0, or 1 for frames that failed. Anything else (a
# task's complaint about its arguments, the shell's or xargs', Slurm's
# notice of a cancellation or a time limit) is shown as it is; empty lines
# are passed over.
#
# A task that Slurm ran again (requeued when its node died) wrote its runs
# one after the other in its output file (--open-mode=append), each begun by
# its "frames ... to ..." line, a run after the first also by "restart N",
# Slurm's count. A frame is counted once, by the last word on it: the n-th
# time a run names a frame stands for the same entry of the list as the n-th
# time an earlier run named it, and a bitmap an earlier run wrote and a later
# one kept counts as converted. Whatever a dead node had not yet written out
# of the output is lost with it: a frame whose line was lost, but whose
# bitmap is whole (--sync), counts as kept by the run after.
listed=-1
if [ -n "$list" ]; then
    [ -r "$list" ] || die "$list: cannot be read"
    # Counted as the tasks count them (frame2bmp-array.sbatch).
    if [ -n "$(tr -cd '\0' <"$list" | head -c 1 | tr '\0' x)" ]; then
        listed=$(sed -z '/^$/d' "$list" | sed -z -n '$=' | tr -d '\0\n')
    else
        listed=$(tr '\n' '\0' <"$list" | sed -z '/^$/d' | sed -z -n '$=' | tr -d '\0\n')
    fi
    listed=${listed:-0}
fi
rm -f -- "$failed_list"
words=$(mktemp) || die "no temporary file"
trap 'rm -f -- "$words"' EXIT

echo "$me: job $job, ${#outputs[@]} output files${list:+, frames from $list}"
LC_ALL=C awk -v listed="$listed" -v words="$words" '
    function show(title, lines, n, most,    i) {
        if (n == 0) return
        print title
        for (i = 1; i <= n && i <= most; i++) print lines[i]
        if (n > most) print "... and " (n - most) " more"
    }
    # The last word on each frame of the output file just read, counted.
    function settle(    i, key) {
        for (i = 1; i <= entries; i++) {
            key = entry[i]
            if (outcome[key] == "failed") {
                failed_frame[++failed] = frame_of[key]
                print frame_of[key] > words
                if (failed <= 50) why[failed] = line_of[key]
            } else {
                count[outcome[key]]++
            }
        }
        entries = 0
        split("", entry); split("", outcome); split("", frame_of); split("", line_of)
        split("", wrote); split("", named)
    }
    function told(frame, what,    key) {
        key = frame SUBSEP (++named[run, frame])
        if (!(key in outcome)) { entry[++entries] = key; frame_of[key] = frame }
        if (what == "written") wrote[key] = 1
        if (what == "kept" && (key in wrote)) what = "converted"
        if (what == "written") what = "converted"
        outcome[key] = what
        if (what == "failed") line_of[key] = $0
    }
    FNR == 1 { settle(); run = 0 }
    /^$/ { next }
    /^frame2bmp-array: task [0-9]+ of [0-9]+: / {
        tasks = $5 + 0
        task = $3 + 0
        if ($0 ~ /: frames [0-9]+ to [0-9]+ of [0-9]+ in .*$/) {
            run++
            runs[task]++
            delete finished[task]
            next
        }
        if ($0 ~ /: restart [0-9]+$/) {
            if ($NF + 1 > restarted[task]) restarted[task] = $NF + 1
            next
        }
        if ($0 ~ /: finished with status [01]$/) finished[task] = 1
        if ($0 ~ /: finished with status [0-9]+$/) next
    }
    /^frame2bmp: / && match(substr($0, 12), /^([^:\047$\\][^:]*|(\$?\047[^\047]*\047|\\\047)+): /) {
        rest = substr($0, 12)
        frame = substr(rest, 1, RLENGTH - 2)
        text = substr(rest, RLENGTH + 1)
        if (text ~ /^(Can.t open file|Read error|Can.t create file|Write error on)/ ||
            text ~ / exists; not replaced \(-f replaces it\)/) {
            told(frame, "failed")
            next
        }
        if (text ~ /^written /) { told(frame, "written"); next }
        if (text ~ /^kept /) { told(frame, "kept"); next }
        if (text ~ /^skipped: /) { told(frame, "skipped"); next }
    }
    /^frame2bmp: (made folder |[0-9]+ frames?: )/ { next }
    { if (++others <= 50) other[others] = $0 }
    END {
        settle()
        converted = count["converted"] + 0
        kept = count["kept"] + 0
        skipped = count["skipped"] + 0
        printf "converted: %d\nkept: %d\nskipped: %d\nfailed: %d\n", converted, kept, skipped, failed
        unaccounted = 0
        if (listed >= 0) {
            unaccounted = listed - converted - kept - skipped - failed
            printf "listed: %d\nunaccounted: %d\n", listed, unaccounted
        }
        if (tasks == 0) unfinished = "all"
        for (t = 0; t < tasks; t++) if (!(t in finished)) unfinished = unfinished (unfinished == "" ? "" : " ") t
        print "unfinished tasks: " (unfinished == "" ? "none" : unfinished)
        # Runs of a task: those whose lines are there, or more when Slurm
        # counted more (a dead run whose first line was lost).
        for (t = 0; t < tasks; t++) {
            n = runs[t] > restarted[t] ? runs[t] : restarted[t]
            if (n > 1) requeued = requeued (requeued == "" ? "" : ", ") t " (run " n " times)"
        }
        print "requeued tasks: " (requeued == "" ? "none" : requeued)
        if (failed) {
            print "failed list: " failed_list
            print "failed frames:"
            for (i = 1; i <= failed; i++) print failed_frame[i]
        }
        show("why they failed:", why, failed, 50)
        show("other output:", other, others, 50)
        exit !(failed == 0 && unaccounted == 0 && unfinished == "")
    }' failed_list="$failed_list" "${outputs[@]}"
status=$?

# The hidden temporary files that runs which died left in the folders of the
# list's frames: frame2bmp --clean removes those no live run holds and says
# why it leaves any other. Each folder once; one beginning with "-" is given
# as ./-..., so that it is never taken for an option.
if [ -n "$list" ]; then
    folders=$(mktemp) || die "no temporary file"
    trap 'rm -f -- "$words" "$folders"' EXIT
    if [ -n "$(tr -cd '\0' <"$list" | head -c 1 | tr '\0' x)" ]; then
        sed -z '/^$/d' "$list"
    else
        tr '\n' '\0' <"$list" | sed -z '/^$/d'
    fi | sed -z -E 's|[^/]*$||; s|(.)/+$|\1|; s|^$|.|; s|^-|./-|' | sort -z -u >"$folders"
    count=$(tr -cd '\0' <"$folders" | wc -c)
    folders_said="$count folders"
    [ "$count" != 1 ] || folders_said="1 folder"
    echo "temporaries of runs that died: frame2bmp --clean over the frames' $folders_said"
    LC_ALL=C xargs -0 -r "$program" --clean -v <"$folders" 2>&1 |
        awk '{ if (++n <= 100) print; else more++ } END { if (more) print "... and " more " more" }'
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
fi

# The failed frames, each ended by a NUL byte, to submit again: a quoted
# one read back by the shell. Only quoted words reach eval (the pattern
# above), so it can run nothing.
if [ -s "$words" ]; then
    while IFS= read -r frame; do
        case $frame in [\'\$\\]*) eval "frame=$frame"; esac
        printf '%s\0' "$frame"
    done <"$words" >"$failed_list" || die "$failed_list could not be written"
fi
exit "$status"

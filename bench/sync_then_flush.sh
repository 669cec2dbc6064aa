#!/usr/bin/env bash
# The two ways to have every bitmap of a batch on disk before the frames
# are deleted: --sync (each bitmap's data flushed before it takes its name,
# a group at a time, the names after) against a plain run followed by one
# flush of the file system (sync -f). Each round converts FILES copies of
# FRAME into new bitmaps in a folder of its own under FOLDER, both ways, the
# order alternating from round to round, and prints both times; then the
# medians. The figures are for the processor and file system they ran on:
# say both where they are quoted.
#
#   sync_then_flush.sh FRAME2BMP FRAME FILES ROUNDS FOLDER
set -euo pipefail
program=$(realpath "$1")
frame=$2
files=$3
rounds=$4
work=$(mktemp -d "$5/frame2bmp-bench-sync-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames"
cp "$frame" "$work/frames/0.dat"
for ((i = 1; i < files; i++)); do ln "$work/frames/0.dat" "$work/frames/$i.dat"; done
cd "$work"

# Milliseconds a way takes, from a file system with nothing left to write.
timed() {
    rm -rf out
    sync -f .
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
with_sync() { "$program" --sync -o out frames/*.dat; }
then_flush() { "$program" -o out frames/*.dat && sync -f out; }

synced=()
flushed=()
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        synced+=("$(timed with_sync)")
        flushed+=("$(timed then_flush)")
    else
        flushed+=("$(timed then_flush)")
        synced+=("$(timed with_sync)")
    fi
    echo "round $round: --sync ${synced[-1]} ms; run, then sync -f: ${flushed[-1]} ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "$files new bitmaps, $(df --output=fstype . | tail -n 1), $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -n 1):" \
     "--sync $(median "${synced[@]}") ms, run then sync -f $(median "${flushed[@]}") ms (medians of $rounds)"

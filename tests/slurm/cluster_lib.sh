# Shared by the Slurm tests: daemons started and stopped by the process id
# recorded at their start, waits that fail with what the daemons said, and
# what Slurm and the report say of a job. Sourced, not run, after
# tests/lib/checks.sh; the caller sets $work (the test's folder, where
# each daemon writes NAME.out) and declares the associative array
# daemon_pid.
# shellcheck shell=bash
# shellcheck disable=SC2154 # work, program and submit_script: the caller's
# shellcheck disable=SC2016 # the inner shells' own arguments, in quotes

# Nothing of a Slurm job the test may itself be running in, nor of the
# machine's configuration, reaches the commands the test runs.
forget_slurm_environment() {
    local name
    while read -r name; do unset "$name"; done < <(compgen -e | grep '^SLURM_')
}

# Starts NAME in the foreground of a background job, so that $! is the
# daemon itself; its output goes to NAME.out in the folder.
start_daemon() {
    local name=$1
    shift
    "$@" >"$work/$name.out" 2>&1 &
    daemon_pid["$name"]=$!
}

said() { echo "$1 said: $(tail -n 15 "$work/$1.out" 2>/dev/null)"; }

# Waits up to 30 s for COMMAND to succeed, while the daemons started so far
# are running; a daemon that ends fails the test with what it said.
await() {
    local what=$1
    shift
    local name
    for _ in $(seq 150); do
        "$@" >/dev/null 2>&1 && return 0
        for name in "${!daemon_pid[@]}"; do
            kill -0 "${daemon_pid[$name]}" 2>/dev/null || die "$name ended: $(said "$name")"
        done
        sleep 0.2
    done
    die "$what not within 30 s; $(for name in "${!daemon_pid[@]}"; do said "$name"; done)"
}

# Stops the daemon NAME by its recorded id: SIGTERM, then SIGKILL after 10 s.
stop_daemon() {
    local name=$1 pid=${daemon_pid[$1]:-}
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    unset "daemon_pid[$name]"
}

# A munge daemon of the test's own, with a new key, answering at
# $work/munge.socket. munged insists that every folder above its socket can
# be entered by all.
start_munged() {
    chmod 755 "$work"
    mungekey --create --keyfile="$work/munge.key" >"$work/mungekey.out" 2>&1 ||
        die "mungekey: $(cat "$work/mungekey.out")"
    start_daemon munged munged --foreground --key-file="$work/munge.key" \
        --socket="$work/munge.socket" --pid-file="$work/munged.pid" \
        --log-file="$work/munged.log" --seed-file="$work/munged.seed"
    await "munged answering" sh -c 'munge -S "$1" -n | unmunge -S "$1"' sh "$work/munge.socket"
}

# JobState and ExitCode of a job, as Slurm records them.
state() { scontrol show job "$1" | grep -o -E '(JobState|ExitCode)=[^ ]*' | tr '\n' ' ' | sed 's/ $//'; }

# The report's "NAME: VALUE" line ($report: the report job's id).
reported() { sed -n "s/^$1: //p" "frame2bmp-report-$report.out"; }

# Submits the recipe with frame2bmp-submit ($submit_script), $FRAME2BMP the
# program (the one under test, $program, unless set); sets $array and
# $report to the jobs' ids.
#   submit_jobs [SBATCH OPTION...] LIST
submit_jobs() {
    FRAME2BMP=${FRAME2BMP:-$program} "$submit_script" "$@" >submit.out 2>submit.err ||
        die "frame2bmp-submit: $(cat submit.err submit.out)"
    array=$(sed -n 's/^array job \([0-9]*\): .*/\1/p' submit.out)
    report=$(sed -n 's/^report job \([0-9]*\): .*/\1/p' submit.out)
    if [ -z "$array" ] || [ -z "$report" ]; then
        die "frame2bmp-submit said: $(cat submit.out submit.err)"
    fi
}

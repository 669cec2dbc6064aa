# shellcheck shell=bash
# Shared by the test scripts: counting and reporting checks, and starting a
# virtual display for those that show windows. Sourced, not run.
#
# The closing line, "N passed, M failed", is the one CTest's log shows.

passed=0
failed=0
xvfb_pid=

die() {
    echo "ERROR: $*" >&2
    echo "$passed passed, $((failed + 1)) failed"
    exit 1
}
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

finish_report() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# What PROGRAM lacks, in its headers, of the hardening Debian's own builds
# have: position independence (PIE), symbols bound at start (BIND_NOW) and
# relocated data made read-only after (GNU_RELRO): the last two are full
# RELRO. Prints nothing when it has them all.
hardening_lacks() {
    local program=$1 missing=()
    readelf -hW "$program" | grep -q 'Type: *DYN' || missing+=(PIE)
    readelf -dW "$program" | grep -qE '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .* NOW' || missing+=(BIND_NOW)
    readelf -lW "$program" | grep -q GNU_RELRO || missing+=(GNU_RELRO)
    echo "${missing[*]}"
}

# Starts a display of our own in FOLDER and exports DISPLAY; Xvfb writes
# its number once it is ready. The caller stops it with stop_display.
# -noreset: an X server resets itself when its last client leaves, and for
# that moment it hangs up on anyone who connects. A desktop always has a
# client; a test shows one box at a time, so each box would risk starting
# in that moment, find no display, and fall back to standard error.
start_display() {
    local folder=$1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$folder/display" \
        2>"$folder/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.1; done
    [ -s "$folder/display" ] || die "Xvfb did not start: $(cat "$folder/xvfb.log")"
    DISPLAY=:$(cat "$folder/display")
    export DISPLAY
    unset WAYLAND_DISPLAY
}

stop_display() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}

# The bitmap the Windows program must make of FRAME, as the Linux build
# LINUX_PROGRAM makes it, in FOLDER (made here): sets reference to its path.
make_reference() {
    local linux_program=$1 frame=$2 folder=$3
    mkdir -p "$folder"
    cp "$frame" "$folder/clip1.dat"
    "$linux_program" "$folder/clip1.dat" </dev/null
    reference=$folder/clip1.BMP
    [ -f "$reference" ] || die "the Linux build made no reference bitmap"
}

# A new Wine prefix in FOLDER/prefix, without the Mono and Gecko installers,
# made with the caller's $wine; exports WINEPREFIX and the settings every
# Wine test runs with.
make_wine_prefix() {
    local folder=$1
    export WINEPREFIX=$folder/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
    # shellcheck disable=SC2154 # wine: the caller's, as said above
    timeout 300 "$wine" wineboot -i >"$folder/wineboot.log" 2>&1 ||
        die "Wine could not make a prefix: $(tail -5 "$folder/wineboot.log")"
}

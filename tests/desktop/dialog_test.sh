#!/usr/bin/env bash
# frame2bmp started from a desktop with --gui, as its desktop entry starts
# it (no controlling terminal, a display): message boxes on a virtual
# display, read back from screenshots and answered with real key presses,
# and the fall-back to standard error when no box can be shown. Without
# --gui no box appears, even there.
#
#   dialog_test.sh BUILD_DIR SAMPLE_FRAME
#
# Needs Debian's xvfb, xdotool, xfonts-base, imagemagick and tesseract-ocr.
# If the display cannot be started the test fails and says why.
set -u

build=$(realpath "$1")
sample=$(realpath "$2")
. "$(dirname "$0")/../lib/checks.sh"

for tool in Xvfb xdotool import convert tesseract setsid; do
    command -v "$tool" >/dev/null || die "$tool is missing (make test installs it)"
done
[ -x "$build/frame2bmp-dialog" ] || die "$build/frame2bmp-dialog is not built"

work=$(mktemp -d /tmp/frame2bmp-desktop-XXXXXX)
program=
cleanup() {
    [ -n "$program" ] && kill -- "-$program" 2>/dev/null
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT

start_display "$work"
root=$(printf '%d' "$(xwininfo -root | awk '/Window id/ {print $4}')")

cd "$work" || die "no work folder"
# What a conversion must give, made with no display at all.
cp "$sample" clip1.dat
DISPLAY= "$build/frame2bmp" clip1.dat </dev/null || die "the reference conversion failed"
mv clip1.BMP reference.BMP

# Starts frame2bmp as a file manager would: --gui, no terminal anywhere, in
# a session of its own (SDL draws the box in a child process; ending the
# process group ends it too).
start() {
    setsid "$build/frame2bmp" --gui "$@" </dev/null >"$work/out" 2>"$work/err" &
    program=$!
}

finish() {
    for _ in $(seq 300); do
        kill -0 "$program" 2>/dev/null || { wait "$program"; local status=$?; program=; return $status; }
        sleep 0.1
    done
    kill -- "-$program"
    program=
    return 124  # still running: ended by force
}

box() { xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | grep -vx "$root" | head -1; }

# Waits for a box, reads its text off the screen and compares letters and
# digits (OCR takes '.' for ',' now and then; the words are what matter).
# A text of two lines needs tesseract's block layout (6) rather than one line (7).
expect_box() {
    local label=$1 text=$2 layout=${3:-7} id=
    for _ in $(seq 150); do id=$(box); [ -n "$id" ] && break; sleep 0.1; done
    if [ -z "$id" ]; then fail "$label: no box appeared"; return; fi
    sleep 0.3
    import -window "$id" "$work/box.png" 2>/dev/null
    # The text sits in the upper half, above the buttons.
    convert "$work/box.png" -gravity North -crop 100%x50%+0+0 +repage -colorspace Gray \
        -negate -resize 400% -threshold 50% -bordercolor white -border 30 "$work/text.png"
    local read
    read=$(tesseract "$work/text.png" - --psm "$layout" 2>/dev/null)
    local title
    title=$(xprop -id "$id" _NET_WM_NAME | sed -n 's/.*= "\(.*\)"/\1/p')
    if [ "$(normal "$read")" = "$(normal "$text")" ] && [ -z "$title" ]; then
        pass "$label: the box shows \"$text\" under an empty title"
    else
        fail "$label: the box shows \"$read\" (title \"$title\"), expected \"$text\""
    fi
}
normal() { tr -cd '[:alnum:]' <<<"$1" | tr '[:upper:]' '[:lower:]'; }

# The frame2bmp-dialog of this build that is running (its process name is
# cut to 15 characters).
showing_helper() {
    local pid
    for pid in $(pgrep -x frame2bmp-dialo); do
        [ "$(readlink "/proc/$pid/exe")" = "$build/frame2bmp-dialog" ] && echo "$pid"
    done | tail -n 1
}

# Presses a key in the box on screen and waits for the helper that shows it
# to end. (The X server may give the next box the same window id at once,
# so a change of id alone does not tell.)
press() {
    local key=$1 id helper
    id=$(box)
    [ -n "$id" ] || { fail "no box to press $key in"; return; }
    helper=$(showing_helper)
    xdotool windowfocus --sync "$id" key "$key"
    for _ in $(seq 100); do
        if [ -n "$helper" ]; then
            kill -0 "$helper" 2>/dev/null || return
        elif [ "$(box)" != "$id" ]; then
            return
        fi
        sleep 0.1
    done
    fail "the box stayed after $key"
}

# A missing input: two boxes, the second only after the first is gone.
start missing.dat
expect_box "missing input, first box" "Can't open file"
sleep 0.5
boxes=$(xdotool search --onlyvisible --maxdepth 1 --name '' | grep -cvx "$root")
if [ "$boxes" -eq 1 ]; then pass "one box at a time"; else fail "$boxes boxes at once"; fi
press Return
expect_box "missing input, second box" "missing.dat"
press Return
finish
status=$?
if [ "$status" -eq 1 ] && [ ! -s "$work/err" ] && [ ! -e missing.BMP ]; then
    pass "missing input: exit 1, nothing on standard error, nothing created"
else
    fail "missing input: status, standard error [$(cat "$work/err")] or an output"
fi

# An existing output: Escape answers No and leaves it; Enter answers Yes.
printf 'an old bitmap' >clip1.BMP
cp clip1.BMP old.BMP
start clip1.dat
expect_box "existing output" "Output file exists. Replace?"
press Escape
if finish && cmp -s clip1.BMP old.BMP; then pass "Escape leaves the old file byte for byte"; else fail "Escape changed the old file"; fi
start clip1.dat
expect_box "existing output" "Output file exists. Replace?"
press Return
if finish && cmp -s clip1.BMP reference.BMP; then pass "Enter replaces it with the bitmap"; else fail "Enter did not replace it"; fi

# Several files, as the desktop entry passes them: each box begins with the
# path of the file it is about.
cp old.BMP clip1.BMP
start missing.dat clip1.dat
expect_box "several files, first box" $'missing.dat:\nCan\'t open file' 6
press Return
expect_box "several files, second box" $'missing.dat:\nmissing.dat' 6
press Return
expect_box "several files, question" $'clip1.dat:\nOutput file exists. Replace?' 6
press Return
finish
status=$?
if [ "$status" -eq 1 ] && cmp -s clip1.BMP reference.BMP; then
    pass "several files: exit 1 for the missing one, the other replaced after Enter"
else
    fail "several files: status $status, or clip1.BMP not replaced"
fi

missing_line="frame2bmp: missing.dat: Can't open file: No such file or directory"

# Without --gui, on the same display and with no terminal either: no box,
# the line on standard error, and the run ends by itself.
timeout 20 setsid -w "$build/frame2bmp" missing.dat </dev/null 2>"$work/err"
status=$?
if [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$missing_line" ] && [ -z "$(box)" ]; then
    pass "without --gui: no box, the line on standard error"
else
    fail "without --gui: status $status, standard error [$(cat "$work/err")], box [$(box)]"
fi

# No display behind DISPLAY: the notices fall back to standard error, and
# the question to a line from standard input.
DISPLAY=:99 setsid -w "$build/frame2bmp" --gui missing.dat </dev/null 2>"$work/err"
status=$?
if [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$missing_line" ]; then
    pass "unreachable display: the failure is reported on standard error"
else
    fail "unreachable display: standard error was [$(cat "$work/err")]"
fi
cp old.BMP clip1.BMP
echo y | DISPLAY=:99 setsid -w "$build/frame2bmp" --gui clip1.dat 2>"$work/err"
if cmp -s clip1.BMP reference.BMP && grep -q 'Output file exists. Replace?' "$work/err"; then
    pass "unreachable display: the question is asked on standard error, answered on standard input"
else
    fail "unreachable display: question [$(cat "$work/err")]"
fi

# The helper missing from beside the program: the same fall-back.
mkdir alone
cp "$build/frame2bmp" alone/
setsid -w alone/frame2bmp --gui missing.dat </dev/null 2>"$work/err"
if [ "$(cat "$work/err")" = "$missing_line" ] && [ -z "$(box)" ]; then
    pass "no helper: the failure is reported on standard error"
else
    fail "no helper: standard error was [$(cat "$work/err")]"
fi

# A helper that shows the first box and then cannot show the second (the
# display gone between them): the whole line still reaches standard error.
mkdir flaky
cp "$build/frame2bmp" flaky/
cat >flaky/frame2bmp-dialog <<'EOF'
#!/bin/sh
echo "$2" >>"${0%/*}/shown"
[ "$(wc -l <"${0%/*}/shown")" -eq 1 ] || exit 2
EOF
chmod +x flaky/frame2bmp-dialog
setsid -w flaky/frame2bmp --gui missing.dat </dev/null 2>"$work/err"
if [ "$(cat "$work/err")" = "$missing_line" ] && [ "$(cat flaky/shown)" = $'Can\'t open file\nmissing.dat' ]; then
    pass "second box not shown: the failure is reported on standard error"
else
    fail "second box not shown: standard error [$(cat "$work/err")], boxes [$(cat flaky/shown)]"
fi

finish_report

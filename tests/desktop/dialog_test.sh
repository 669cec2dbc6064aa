#!/usr/bin/env bash
# frame2bmp started from a desktop with --gui, as its desktop entry starts
# it (no controlling terminal, a display): message boxes on a virtual
# display, read back from screenshots and answered with real key presses
# and clicks, and the fall-back to standard error when no box can be shown.
# Without --gui no box appears, even there. The helper that draws the boxes,
# frame2bmp-dialog, is first driven alone: its title, and which button each
# key presses.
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
DISPLAY='' "$build/frame2bmp" clip1.dat </dev/null || die "the reference conversion failed"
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

# The top-level windows other than the root: the boxes on screen. Found by
# class, which matches any window: SDL stores the title as a UTF-8 WM_NAME,
# which xdotool's --name does not read.
boxes() { xdotool search --onlyvisible --maxdepth 1 --class '' 2>/dev/null | grep -vx "$root"; }
box() { boxes | head -1; }

# The screenshot of box ID, grey, inverted, enlarged four times and framed
# in white, as tesseract reads best: FOLDER/box.png.
box_picture() {
    import -window "$1" "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" "${@:2}" -colorspace Gray -negate -resize 400% -threshold 50% \
        -bordercolor white -border 30 "$work/box.png"
}

# Waits for a box and reads it: sets box_id, box_title (xdotool reads the
# UTF-8 title SDL sets) and box_read, its text off the screen. Returns 1
# when no box appears.
read_box() {
    box_id='' box_title='' box_read=''
    for _ in $(seq 150); do box_id=$(box); [ -n "$box_id" ] && break; sleep 0.1; done
    [ -n "$box_id" ] || return 1
    sleep 0.3
    box_title=$(xdotool getwindowname "$box_id" 2>/dev/null)
    # The text sits above the buttons, which fill the box's lowest 45 pixels.
    box_picture "$box_id" -gravity South -chop 0x45 +repage
    box_read=$(tesseract "$work/box.png" - --psm 6 2>/dev/null)
}

# Waits for a box and compares its text, letters and digits only (OCR takes
# '.' for ',' now and then; the words are what matter), and its title.
expect_box() {
    local label=$1 text=$2
    if ! read_box; then fail "$label: no box appeared"; return; fi
    if [ "$(normal "$box_read")" = "$(normal "$text")" ] && [ "$box_title" = frame2bmp ]; then
        pass "$label: the box shows \"$(oneline "$text")\" under the title frame2bmp"
    else
        fail "$label: the box shows \"$(oneline "$box_read")\" (title \"$box_title\"), expected \"$(oneline "$text")\""
    fi
}
normal() { tr -cd '[:alnum:]' <<<"$1" | tr '[:upper:]' '[:lower:]'; }
oneline() { sed -z 's/\n*$//; s/\n/ | /g' <<<"$1"; }

# The frame2bmp-dialog of this build that is running (its process name is
# cut to 15 characters).
showing_helper() {
    local pid
    for pid in $(pgrep -x frame2bmp-dialo); do
        [ "$(readlink "/proc/$pid/exe")" = "$build/frame2bmp-dialog" ] && echo "$pid"
    done | tail -n 1
}

# Presses a key in the box on screen, or clicks the button whose label is
# read there (a whole line of text: "Yes" is not the Yes of "Yes to all"),
# and waits for the helper that shows the box to end. (The X
# server may give the next box the same window id at once, so a change of
# id alone does not tell.)
press() {
    local key=$1 id helper
    id=$(box)
    [ -n "$id" ] || { fail "no box to press $key in"; return; }
    helper=$(showing_helper)
    xdotool windowfocus --sync "$id" key "$key"
    wait_gone "$id" "$helper" "$key"
}
click() {
    local label=$1 id helper x y
    id=$(box)
    [ -n "$id" ] || { fail "no box to click $label in"; return; }
    helper=$(showing_helper)
    # Where tesseract finds the label, back in the box's own pixels.
    box_picture "$id"
    read -r x y < <(tesseract "$work/box.png" - --psm 11 tsv 2>/dev/null | awk -F'\t' -v label="$label" '
        $1 == 5 && $12 != "" {
            line = $3 " " $4 " " $5
            if (!(line in text)) { order[++lines] = line; text[line] = $12; left[line] = $7; top[line] = $8 }
            else text[line] = text[line] " " $12
            right[line] = $7 + $9; bottom[line] = $8 + $10
        }
        END {
            for (i = 1; i <= lines; i++) {
                line = order[i]
                if (text[line] != label) continue
                print int(((left[line] + right[line]) / 2 - 30) / 4), int(((top[line] + bottom[line]) / 2 - 30) / 4)
                exit
            }
        }')
    [ -n "$x" ] || { fail "no button $label found in the box"; return; }
    xdotool mousemove --window "$id" "$x" "$y" click 1
    wait_gone "$id" "$helper" "a click on $label"
}
wait_gone() {
    local id=$1 helper=$2 what=$3
    for _ in $(seq 100); do
        if [ -n "$helper" ]; then
            kill -0 "$helper" 2>/dev/null || return
        elif [ "$(box)" != "$id" ]; then
            return
        fi
        sleep 0.1
    done
    fail "the box stayed after $what"
}

missing_box=$'missing.dat\n\nCan\'t open file: No such file or directory'
short_box=$'short.dat\n\nRead error: 500 bytes, too short for a frame'
question_box=$'clip1.dat\n\nclip1.BMP: Output file exists. Replace?'

# Where a box is and how wide: sets box_x and box_width.
box_place() {
    local info
    info=$(xwininfo -id "$1")
    box_x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    box_width=$(awk '/Width:/ {print $2}' <<<"$info")
}

# After an answer: the boxes that still come, each closed by Escape (No),
# counted; none appears within two seconds when the run asks no more.
later_boxes() {
    local count=0 id
    for _ in $(seq 50); do
        id=
        for _ in $(seq 20); do id=$(box); [ -n "$id" ] && break; sleep 0.1; done
        [ -n "$id" ] || break
        count=$((count + 1))
        sleep 0.3
        press Escape
    done
    echo "$count"
}

# The helper alone, as frame2bmp starts it: each box under the title
# frame2bmp; a notice's OK pressed by Enter and by Escape (also where the
# failure of one file of several offers No more boxes); a question's No
# pressed by both, so that no key replaces a file, and Yes only by a click.
#   kind      answer        status
helper_cases=(
    "notice   key:Return    0"
    "notice   key:Escape    0"
    "notices  key:Return    0"
    "notices  key:Escape    0"
    "notices  click:No_more_boxes 6"
    "question key:Return    1"
    "question key:Escape    1"
    "question click:Yes     0"
    "question click:No      1"
    "questions key:Return   1"
    "questions key:Escape   1"
    "questions click:Yes    0"
    "questions click:Yes_to_all 3"
    "questions click:No_to_all  4"
    "questions click:Stop   5"
)
for case in "${helper_cases[@]}"; do
    read -r kind answer want <<<"$case"
    if [[ $kind == notice* ]]; then text=$missing_box; else text=$question_box; fi
    setsid "$build/frame2bmp-dialog" "$kind" "$text" </dev/null >"$work/out" 2>"$work/err" &
    program=$!
    expect_box "frame2bmp-dialog $kind" "$text"
    case $answer in
        key:*) press "${answer#key:}" ;;
        click:*) answer=${answer//_/ }; click "${answer#click:}" ;;
    esac
    finish
    status=$?
    if [ "$status" -eq "$want" ]; then
        pass "frame2bmp-dialog $kind, $answer: exit $want"
    else
        fail "frame2bmp-dialog $kind, $answer: exit $status, not $want"
    fi
done
# Wrong arguments: no box, exit 2, on a display that could show one.
for arguments in "" "notice" "warning text" "notice text more"; do
    # shellcheck disable=SC2086 # the words are the arguments
    timeout 20 setsid -w "$build/frame2bmp-dialog" $arguments </dev/null >/dev/null 2>&1
    status=$?
    if [ "$status" -eq 2 ] && [ -z "$(box)" ]; then
        pass "frame2bmp-dialog $arguments: no box, exit 2"
    else
        fail "frame2bmp-dialog $arguments: exit $status, box [$(box)]"
    fi
done

# Through frame2bmp: one box for each failure, its frame's path on the first
# line, its reason after an empty line, the next box only after the first
# is gone.
head -c 500 "$sample" >short.dat
start missing.dat short.dat
expect_box "missing input" "$missing_box"
sleep 0.5
count=$(boxes | wc -l)
if [ "$count" -eq 1 ]; then pass "one box at a time"; else fail "$count boxes at once"; fi
press Return
expect_box "short input" "$short_box"
press Return
finish
status=$?
if [ "$status" -eq 1 ] && [ ! -s "$work/err" ] && [ ! -e missing.BMP ] && [ ! -e short.BMP ]; then
    pass "failed inputs: one box each, exit 1, nothing on standard error, nothing created"
else
    fail "failed inputs: status $status, standard error [$(cat "$work/err")] or an output"
fi

# Many failures: the first box offers No more boxes; after it, the later
# failures are lines on standard error, still counted in the exit status,
# and one last box gives the run's counts and how many had no box.
for i in 1 2 3 4; do head -c $((100 * i)) "$sample" >"short$i.dat"; done
start short1.dat short2.dat short3.dat short4.dat
expect_box "many failures, the first" $'short1.dat\n\nRead error: 100 bytes, too short for a frame'
click "No more boxes"
expect_box "many failures, the last box" $'4 frames: 4 failed\n\nFailures not shown in a box: 3'
press Return
more=$(later_boxes)
finish
status=$?
unboxed=$(for i in 2 3 4; do echo "frame2bmp: short$i.dat: Read error: $((100 * i)) bytes, too short for a frame"; done)
if [ "$more" -eq 0 ] && [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$unboxed" ]; then
    pass "No more boxes: the later failures on standard error, one last box with the counts, exit 1"
else
    fail "No more boxes: $more more boxes, status $status, standard error [$(cat "$work/err")]"
fi
# OK goes on with a box for each failure, and no last box.
start short1.dat short2.dat
expect_box "failures, OK: the first" $'short1.dat\n\nRead error: 100 bytes, too short for a frame'
press Return
expect_box "failures, OK: the second" $'short2.dat\n\nRead error: 200 bytes, too short for a frame'
press Return
more=$(later_boxes)
finish
status=$?
if [ "$more" -eq 0 ] && [ "$status" -eq 1 ] && [ ! -s "$work/err" ]; then
    pass "OK: a box for each failure, nothing on standard error, no last box, exit 1"
else
    fail "OK: $more more boxes, status $status, standard error [$(cat "$work/err")]"
fi

# An existing output: the question names the frame and the bitmap; Escape
# and Enter both answer No and leave the old file; only a click on Yes
# replaces it.
printf 'an old bitmap' >clip1.BMP
cp clip1.BMP old.BMP
for key in Escape Return; do
    start clip1.dat
    expect_box "existing output" "$question_box"
    press "$key"
    finish
    status=$?
    if [ "$status" -eq 1 ] && cmp -s clip1.BMP old.BMP; then
        pass "$key answers No: exit 1, the old file byte for byte"
    else
        fail "$key: status $status, or the old file changed"
    fi
done
start clip1.dat
expect_box "existing output" "$question_box"
click Yes
if finish && cmp -s clip1.BMP reference.BMP; then pass "Yes replaces it with the bitmap"; else fail "Yes did not replace it"; fi

# Several files, as the desktop entry passes them: each box about its own.
cp old.BMP clip1.BMP
start missing.dat clip1.dat
expect_box "several files, failure" "$missing_box"
press Return
expect_box "several files, question" "$question_box"
click Yes
finish
status=$?
if [ "$status" -eq 1 ] && cmp -s clip1.BMP reference.BMP; then
    pass "several files: exit 1 for the missing one, the other replaced after Yes"
else
    fail "several files: status $status, or clip1.BMP not replaced"
fi

# Paths as long as a file manager passes (160 and 195 characters, a
# folder's names deep): the box is no wider than the screen, on it whole,
# and shows the path whole, no name of it elided, since its lines are
# measured in the box's own font (broken into lines, which OCR reads back
# in order); the bitmap beside the frame is named by its name alone, so the
# folder is named once.
long=holiday_photographs_from_the_garden/the_second_week_of_june/taken_in_the_evening_light
long=$long/before_the_storm_came_over_the_hills/frames_from_the_old_camera/night.dat
longer=holiday_photographs_from_the_garden/the_second_week_of_june/taken_in_the_evening_light
longer=$longer/before_the_storm_came_over_the_hills/and_after_it_had_passed_by_quickly/frames_from_the_old_camera/later.dat
for path in "$long" "$longer"; do
    length=${#path}
    [ "$length" -eq 160 ] || [ "$length" -eq 195 ] || die "the long path is $length characters, not 160 or 195"
    mkdir -p "${path%/*}"
    cp "$sample" "$path"
    printf 'an old bitmap' >"${path%.dat}.BMP"
    start "$path"
    if read_box; then
        box_place "$box_id"
        if [ "$box_x" -ge 0 ] && [ $((box_x + box_width)) -le 1024 ]; then
            pass "$length-character path: the box fits on the 1024-pixel screen (x $box_x, width $box_width)"
        else
            fail "$length-character path: the box is at x $box_x, $box_width pixels wide, on a 1024-pixel screen"
        fi
        name=${path##*/}
        long_box="$path"$'\n\n'"${name%.dat}.BMP: Output file exists. Replace?"
        if [ "$(normal "$box_read")" = "$(normal "$long_box")" ]; then
            pass "$length-character path: the box shows the whole path, and the bitmap by its name"
        else
            fail "$length-character path: the box shows \"$(oneline "$box_read")\", expected \"$(oneline "$long_box")\""
        fi
        press Escape
    else
        fail "$length-character path: no box appeared"
    fi
    finish
    status=$?
    if [ "$status" -eq 1 ] && cmp -s "${path%.dat}.BMP" old.BMP; then
        pass "$length-character path: Escape kept the bitmap, exit 1"
    else
        fail "$length-character path: status $status, or the bitmap changed"
    fi
done

# Several files whose bitmaps exist: the first box offers answers for all,
# and one of them settles every later file, without another box; Stop
# leaves the files after it alone, a new bitmap not made.
#   button      files                           replaced       kept             not made  status
several_cases=(
    "Yes_to_all clip1.dat clip2.dat clip3.dat   clip1,clip2,clip3 -             -         0"
    "No_to_all  clip1.dat clip2.dat clip3.dat   -              clip1,clip2,clip3 -        1"
    "Stop       clip1.dat new.dat clip3.dat     -              clip1,clip3      new       1"
)
cp clip1.dat clip2.dat
cp clip1.dat clip3.dat
cp clip1.dat new.dat
for case in "${several_cases[@]}"; do
    read -r button first second third replaced kept missing want <<<"$case"
    label=${button//_/ }
    for name in clip1 clip2 clip3; do cp old.BMP "$name.BMP"; done
    rm -f new.BMP
    start "$first" "$second" "$third"
    expect_box "several files, $label" "$first"$'\n\n'"${first%.dat}.BMP: Output file exists. Replace?"
    click "$label"
    more=$(later_boxes)
    finish
    status=$?
    outcome=ok
    for name in ${replaced//,/ }; do [ "$name" = - ] || cmp -s "$name.BMP" reference.BMP || outcome="$name.BMP not replaced"; done
    for name in ${kept//,/ }; do [ "$name" = - ] || cmp -s "$name.BMP" old.BMP || outcome="$name.BMP replaced"; done
    for name in ${missing//,/ }; do [ "$name" = - ] || [ ! -e "$name.BMP" ] || outcome="$name.BMP made"; done
    if [ "$more" -eq 0 ] && [ "$status" -eq "$want" ] && [ "$outcome" = ok ]; then
        pass "several files, $label: one box, replaced [$replaced], kept [$kept], not made [$missing], exit $want"
    else
        fail "several files, $label: $more more boxes, status $status (not $want), $outcome"
    fi
done

# Started with no file (from a menu, or by a file manager given none): one
# box that says how to start it, then a usage error's status.
start
if read_box && [ "$box_title" = frame2bmp ] && [[ $(normal "$box_read") == *openwith*terminal* ]]; then
    pass "no file: a box names \"Open With\" and the terminal"
else
    fail "no file: the box shows \"$(oneline "$box_read")\" (title \"$box_title\"), expected how to start frame2bmp"
fi
shown=$box_id
press Return
finish
status=$?
if [ -n "$shown" ] && [ "$status" -eq 2 ]; then
    pass "no file: one box, then exit 2"
else
    fail "no file: exit $status, box [$shown]; expected one box, then exit 2"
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
# the question to the terminal; with none, nothing is asked or read, and the
# old file stays.
DISPLAY=:99 setsid -w "$build/frame2bmp" --gui missing.dat </dev/null 2>"$work/err"
status=$?
if [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$missing_line" ]; then
    pass "unreachable display: the failure is reported on standard error"
else
    fail "unreachable display: standard error was [$(cat "$work/err")]"
fi
cp old.BMP clip1.BMP
echo y | DISPLAY=:99 setsid -w "$build/frame2bmp" --gui clip1.dat 2>"$work/err"
status=$?
if [ "$status" -eq 1 ] && cmp -s clip1.BMP old.BMP &&
   [ "$(cat "$work/err")" = "frame2bmp: clip1.dat: clip1.BMP exists; not replaced (-f replaces it)" ]; then
    pass "unreachable display, no terminal: not asked, nothing read, the old file kept, exit 1"
else
    fail "unreachable display: question: status $status [$(cat "$work/err")]"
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
# display gone between them): the failure of the second box reaches
# standard error whole, and the first, shown, does not.
mkdir flaky
cp "$build/frame2bmp" flaky/
cat >flaky/frame2bmp-dialog <<'EOF'
#!/bin/sh
echo >>"${0%/*}/calls"
[ "$(wc -l <"${0%/*}/calls")" -eq 1 ] || exit 2
printf '%s\n' "$2" >>"${0%/*}/shown"
EOF
chmod +x flaky/frame2bmp-dialog
setsid -w flaky/frame2bmp --gui missing.dat short.dat </dev/null 2>"$work/err"
short_line="frame2bmp: short.dat: Read error: 500 bytes, too short for a frame"
if [ "$(cat "$work/err")" = "$short_line" ] && [ "$(cat flaky/shown)" = "$missing_box" ]; then
    pass "second box not shown: that failure is reported on standard error"
else
    fail "second box not shown: standard error [$(cat "$work/err")], boxes [$(cat flaky/shown)]"
fi

finish_report

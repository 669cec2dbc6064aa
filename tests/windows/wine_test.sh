#!/usr/bin/env bash
# The Windows program, run under Wine on a virtual display: conversions from
# exact command lines, and every kind of message box, read from the window
# and dismissed with real key presses.
#
#   wine_test.sh WINDOWS_BUILD_DIR LINUX_PROGRAM SAMPLE_FRAME
#
# Needs Debian's wine64, xvfb, xdotool and xfonts-base. If Wine or the
# display cannot be started, the test fails and says why.
#
# A full disk is a real one: drive E: is a small tmpfs, mounted in a mount
# namespace of the test's own (unshare -m), where the whole Wine part runs,
# wineserver included, as Wine opens and renames files in the server. Where
# no namespace can be made (unshare needs root or user namespaces), those
# cases are skipped and say so; the file-size limit still makes a write fail.
set -u

if [ -z "${FRAME2BMP_WINE_NAMESPACE:-}" ] && unshare -m --propagation private true 2>/dev/null; then
    FRAME2BMP_WINE_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

windows_build=$(realpath "$1")
linux_program=$(realpath "$2")
sample=$(realpath "$3")
. "$(dirname "$0")/../lib/checks.sh"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || die "wine64 is missing (Debian package wine64)"
command -v Xvfb >/dev/null || die "Xvfb is missing (Debian package xvfb)"
command -v xdotool >/dev/null || die "xdotool is missing (Debian package xdotool)"
for exe in frame2bmp.exe tests/windows/launch.exe tests/windows/boxspy.exe; do
    [ -f "$windows_build/$exe" ] || die "$windows_build/$exe is not built (make windows)"
done

work=$(mktemp -d /tmp/frame2bmp-wine-XXXXXX)
cleanup() {
    WINEPREFIX=$work/prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null
    stop_display
    umount "$work/e" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_display "$work"

# A new Wine prefix; D: is a folder of the test's.
make_wine_prefix "$work"
# One server for every run, started here without limits: a run under a
# file-size limit must not start the server that saves the registry.
"$(dirname "$wine")/wineserver" -p
d=$work/d
mkdir -p "$d/bin" "$d/my frames"
ln -s "$d" "$WINEPREFIX/dosdevices/d:"
cp "$windows_build/frame2bmp.exe" "$windows_build/tests/windows/launch.exe" \
   "$windows_build/tests/windows/boxspy.exe" "$d/bin/"

# The bitmap the Linux build makes of the sample: the Windows build must
# give the same bytes.
make_reference "$linux_program" "$sample" "$work/linux"

# Starts frame2bmp.exe with exactly this command line, in the background;
# with a second argument, under a file-size limit of that many KiB. SIGXFSZ
# is then ignored, so that a write past the limit fails with EFBIG, which
# Wine reports as a failed WriteFile, rather than killing the process; with
# a third argument "killed", it is left as Wine leaves it, and the write
# past the limit kills the program then and there. Wine starts the program
# from launch.exe's process, so the limit and the signal's handling reach it.
start() {
    local line=$1 limit=${2:-} kill=${3:-}
    (
        if [ -n "$limit" ]; then
            [ "$kill" = killed ] || trap '' XFSZ
            ulimit -f "$limit"
        fi
        FRAME2BMP_COMMAND_LINE=$line exec "$wine" "$d/bin/launch.exe" 'D:\bin\frame2bmp.exe'
    ) >"$work/launch.log" 2>&1 &
    program=$!
}

# Waits for the program to end; true when it ended with status 0.
finish() {
    for _ in $(seq 600); do
        if ! kill -0 "$program" 2>/dev/null; then
            wait "$program"
            return
        fi
        sleep 0.1
    done
    echo "    still running after 60 s; a box it shows:"
    "$wine" "$d/bin/boxspy.exe" 1 | sed 's/^/    /'
    kill "$program"
    return 1
}

# Reads the message box on screen and compares it with what it must show.
expect_box() {
    local label=$1 text=$2 buttons=$3 got
    got=$("$wine" "$d/bin/boxspy.exe" 60 | tr -d '\r')
    local want
    want=$(printf 'title=[]\ntext=[%s]\nbuttons=[%s]\nowner=none\nicon=none' "$text" "$buttons")
    if [ "$got" = "$want" ]; then
        pass "$label: box shows \"$text\""
    else
        fail "$label: box shows"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
        # Whether the program is still there, and what Wine said of it.
        kill -0 "$program" 2>/dev/null && echo "    the program is still running" ||
            echo "    the program has ended"
        [ -s "$work/launch.log" ] && sed 's/^/    launch: /' "$work/launch.log"
    fi
}

# Presses a key in the box on screen, and waits until the box has gone.
# A box that never came is a failure, not a wait without end.
press() {
    local key=$1 box=
    for _ in $(seq 100); do
        box=$(xdotool search --onlyvisible --class frame2bmp.exe | head -1)
        [ -n "$box" ] && break
        sleep 0.1
    done
    if [ -z "$box" ]; then
        fail "no box to press $key in"
        return
    fi
    xdotool windowfocus --sync "$box" key "$key"
    for _ in $(seq 100); do
        xdotool search --onlyvisible --class frame2bmp.exe | grep -qx "$box" || return 0
        sleep 0.1
    done
    fail "the box did not close after $key"
}

same_as_reference() {
    if cmp -s "$1" "$reference"; then pass "$2"; else fail "$2: $1 differs from the Linux build's bitmap"; fi
}

# Whether a folder holds exactly the names it held before a run (given as
# `ls -A` gave them): a run leaves no temporary file behind, whether it
# wrote its bitmap or failed.
same_names() {
    local folder=$1 before=$2 label=$3 after
    after=$(ls -A "$folder")
    if [ "$after" = "$before" ]; then
        pass "$label: no temporary file left"
    else
        fail "$label: the folder's names changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
    fi
}

# Starts the program (start's arguments) against an existing output, and
# answers Yes to the question about it.
answer_yes() {
    local label=$1
    shift
    start "$@"
    expect_box "$label" "Output file exists. Replace?" "&Yes|&No"
    press Return
}

# Answers Yes to replacing OUTPUT in FOLDER; the old file must give way to
# the whole bitmap, and no other name may appear.
yes_replaces() {
    local line=$1 output=$2 folder=$3 label=$4 before
    before=$(ls -A "$folder")
    answer_yes "$label" "$line"
    if finish; then same_as_reference "$output" "$label"; else fail "$label: wrong status"; fi
    same_names "$folder" "$before" "$label"
}

# The program is a GUI-subsystem program that needs no DLL beyond Windows' own.
headers=$(x86_64-w64-mingw32-objdump -p "$windows_build/frame2bmp.exe")
if grep -q 'Subsystem.*Windows GUI' <<<"$headers"; then pass "GUI subsystem"; else fail "not a GUI-subsystem program"; fi
dlls=$(grep 'DLL Name' <<<"$headers" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
if [ "$dlls" = "KERNEL32.dll USER32.dll msvcrt.dll ntdll.dll " ]; then pass "links only $dlls"; else fail "imports $dlls"; fi

# Conversions: command lines as Windows hands them over, each converting
# the same frame to the same bytes.
cp "$sample" "$d/clip1.dat"
cp "$sample" "$d/my frames/clip 1.dat"
while IFS='|' read -r line output; do
    rm -f "$d/$output"
    start "$line"
    if finish; then
        same_as_reference "$d/$output" "command line [$line]"
    else
        fail "command line [$line] did not end with status 0: $(cat "$work/launch.log")"
    fi
done <<'LINES'
frame2bmp.exe D:\clip1.dat|clip1.BMP
"D:\bin\frame2bmp.exe" D:\clip1.dat|clip1.BMP
frame2bmp.exe	  D:\clip1.dat|clip1.BMP
"D:\bin\frame2bmp.exe" "D:\my frames\clip 1.dat"|my frames/clip 1.BMP
"D:\bin\frame2bmp.exe" "D:\my frames\clip 1.dat" more text|my frames/clip 1.BMP
frame2bmp.exe D:\my frames\clip 1.dat|my frames/clip 1.BMP
frame2bmp.exe "D:\my frames\clip 1.dat|my frames/clip 1.BMP
frame2bmp.exe D:/my frames\clip 1.dat|my frames/clip 1.BMP
LINES

# In code page 932 (Shift-JIS, Wine's choice for a Japanese locale) 表 is
# 0x95 0x5C: read as characters, "a.b表c" is the name "a" with the extension
# ".b表c"; read as bytes, 0x5C would be a '\' and the output a file "c.BMP"
# in a folder "a.b\x95" that does not exist.
# Wine takes the code page from the Unix locale, which must exist for it to
# read UTF-8 names and variables: it is built for the test.
mkdir -p "$work/locales"
localedef --no-warnings=ascii -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" </dev/null >/dev/null 2>&1
[ -f "$work/locales/ja_JP.UTF-8/LC_CTYPE" ] || die "localedef (Debian's locales) could not build ja_JP.UTF-8"
cp "$sample" "$d/a.b表c"
LOCPATH=$work/locales LC_ALL=ja_JP.UTF-8 start 'frame2bmp.exe D:\a.b表c'
if finish; then
    same_as_reference "$d/a.BMP" "code page 932: a trail byte 0x5C is not a separator"
else
    fail "code page 932: did not end with status 0"
fi

# A missing input: two boxes, one after the other.
start 'frame2bmp.exe D:\missing.dat'
expect_box "missing input" "Can't open file" "OK"
press Return
expect_box "missing input" 'D:\missing.dat' "OK"
press Return
if finish && [ ! -e "$d/missing.BMP" ]; then
    pass "missing input: status 0, nothing created"
else
    fail "missing input: wrong status or an output was created"
fi

# An existing output: No leaves it byte for byte, Yes replaces it.
printf 'an old bitmap' >"$d/clip1.BMP"
cp "$d/clip1.BMP" "$work/old"
start 'frame2bmp.exe D:\clip1.dat'
expect_box "existing output" "Output file exists. Replace?" "&Yes|&No"
press n
if finish && cmp -s "$d/clip1.BMP" "$work/old"; then
    pass "No leaves the old file byte for byte"
else
    fail "No changed the old file"
fi
yes_replaces 'frame2bmp.exe D:\clip1.dat' "$d/clip1.BMP" "$d" "Yes replaces the old file"

# Yes to what stands at the output's name, each case in a folder of its own:
#   bitmap    an old bitmap: the new bitmap replaces it
#   self      the frame itself, named on the command line as the output
#             (clip1.BMP): after Yes the name holds its bitmap
#   hardlink  a second name of the input frame: the name gets the bitmap,
#             the frame under its own name stays as it was
#   symlink   a link to a file elsewhere: the link is replaced by the
#             bitmap, the file it leads to is never written
#   readonly  a read-only file (mode 0444, which Wine shows as the
#             read-only attribute): refused after Yes with "Can't create
#             file" and the path, and left as it was
# `kept` is a file that must come out byte for byte as it went in.
while IFS='|' read -r kind input outcome; do
    folder=$d/yes-$kind
    mkdir "$folder"
    cp "$sample" "$folder/clip1.dat"
    kept=
    case $kind in
        bitmap) printf 'an old bitmap' >"$folder/clip1.BMP" ;;
        self) cp "$sample" "$folder/clip1.BMP" ;;
        hardlink) ln "$folder/clip1.dat" "$folder/clip1.BMP"; kept=$folder/clip1.dat ;;
        symlink)
            printf 'a file the link leads to' >"$work/link-target"
            ln -s "$work/link-target" "$folder/clip1.BMP"
            kept=$work/link-target ;;
        readonly)
            printf 'a read-only bitmap' >"$folder/clip1.BMP"
            chmod 0444 "$folder/clip1.BMP"
            kept=$folder/clip1.BMP ;;
    esac
    [ -z "$kept" ] || cp "$kept" "$work/kept"
    before=$(ls -A "$folder")
    answer_yes "Yes to $kind" "frame2bmp.exe D:\\yes-$kind\\$input"
    if [ "$outcome" = refused ]; then
        expect_box "Yes to $kind" "Can't create file" "OK"
        press Return
        expect_box "Yes to $kind" "D:\\yes-$kind\\clip1.BMP" "OK"
        press Return
        finish || fail "Yes to $kind: wrong status"
    elif finish; then
        if [ -L "$folder/clip1.BMP" ]; then
            fail "Yes to $kind: clip1.BMP is still a link"
        else
            same_as_reference "$folder/clip1.BMP" "Yes to $kind: the name holds the bitmap"
        fi
    else
        fail "Yes to $kind: wrong status"
    fi
    if [ -n "$kept" ]; then
        if cmp -s "$kept" "$work/kept"; then pass "Yes to $kind: ${kept#"$work"/} kept byte for byte"
        else fail "Yes to $kind: ${kept#"$work"/} changed"; fi
    fi
    same_names "$folder" "$before" "Yes to $kind"
done <<'CASES'
bitmap|clip1.dat|bitmap
self|clip1.BMP|bitmap
hardlink|clip1.dat|bitmap
symlink|clip1.dat|bitmap
readonly|clip1.dat|refused
CASES

# Yes gives the new bitmap the old file's access list before its first
# byte, as POSIX systems give the old file's mode and list. Wine keeps no
# list of its own: it shows a file's Unix mode as a list and turns a list
# given to a file into its mode, so the others' digit of the new file's mode
# tells which list it was given (the owner's and the group's digits are
# Wine's own guess). A new file made without the old list has the umask's
# mode instead, which differs from one of the two in any umask.
#   private  mode 0600: the others may not read the old bitmap, nor the new one
#   shared   mode 0666: the others may read and write both
while IFS='|' read -r kind mode others; do
    label="Yes keeps the access list ($kind)"
    folder=$d/list-$kind
    mkdir "$folder"
    cp "$sample" "$folder/clip1.dat"
    printf 'an old bitmap' >"$folder/clip1.BMP"
    chmod "$mode" "$folder/clip1.BMP"
    yes_replaces "frame2bmp.exe D:\\list-$kind\\clip1.dat" "$folder/clip1.BMP" "$folder" "$label"
    got=$(stat -c %a "$folder/clip1.BMP")
    # shellcheck disable=SC2254 # others is a pattern ("[67]"), matched as one
    case ${got: -1} in
        $others) pass "$label: the others' digit of mode $got" ;;
        *) fail "$label: the new bitmap has mode $got, the old one had $mode" ;;
    esac
done <<'CASES'
private|0600|0
shared|0666|[67]
CASES

# A replacement whose writing fails, for real, after Yes: "Write error", the
# old file byte for byte, no temporary file. Both an old bitmap and the
# self-replacing case, where the old file is the frame and the only copy.
#   limit  a file-size limit of 40 KiB (ulimit -f) on the Wine processes
#   full   drive E:, a tmpfs of 256 KiB, filled to the last byte
e=$work/e
mkdir "$e"
full_disk=no
if [ -n "${FRAME2BMP_WINE_NAMESPACE:-}" ] && mount -t tmpfs -o size=256k frame2bmp-full "$e"; then
    ln -s "$e" "$WINEPREFIX/dosdevices/e:"
    full_disk=yes
fi
while IFS='|' read -r fault where input; do
    label="failed replacement ($fault, $input)"
    if [ "$fault" = full ] && [ "$full_disk" = no ]; then
        echo "skip: $label: no mount namespace for a small tmpfs (unshare -m needs root)"
        continue
    fi
    if [ "$fault" = full ]; then folder=$e; else folder=$d/fail; fi
    mkdir -p "$folder"
    rm -f "$folder"/*
    cp "$sample" "$folder/clip1.dat"
    if [ "$input" = clip1.BMP ]; then cp "$sample" "$folder/clip1.BMP"; else printf 'an old bitmap' >"$folder/clip1.BMP"; fi
    cp "$folder/clip1.BMP" "$work/old"
    before=$(ls -A "$folder")
    limit=
    if [ "$fault" = limit ]; then
        limit=40
    else
        # Fills the disk; dd ends with "No space left on device".
        dd if=/dev/zero of="$e/filler" bs=4096 2>/dev/null
        before=$(ls -A "$folder")
    fi
    answer_yes "$label" "frame2bmp.exe $where\\$input" "$limit"
    expect_box "$label" "Write error" "OK"
    press Return
    finish || fail "$label: wrong status"
    if cmp -s "$folder/clip1.BMP" "$work/old"; then pass "$label: the old file kept byte for byte"
    else fail "$label: the old file changed"; fi
    same_names "$folder" "$before" "$label"
    rm -f "$e/filler"
done <<'CASES'
limit|D:\fail|clip1.dat
limit|D:\fail|clip1.BMP
full|E:|clip1.dat
full|E:|clip1.BMP
CASES

# Output paths of the full 259 bytes a path may have (MAX_PATH less its
# NUL): beside them ".NAME.frame2bmp-xxxxxx" does not fit, so the shorter
# ".frame2bmp-xxxxxx" is used (a folder name of 200 characters), and where
# even that does not fit (240), a name as long as the room left. A new
# output, then Yes to replacing it, both through a temporary file.
for folder_length in 200 240; do
    label="259-byte output path, folder name of $folder_length"
    folder_name=$(printf 'f%.0s' $(seq "$folder_length"))
    stem=$(printf 'c%.0s' $(seq $((259 - 3 - folder_length - 1 - 4))))
    folder=$d/$folder_name
    mkdir "$folder"
    cp "$sample" "$folder/$stem.dat"
    start "frame2bmp.exe D:\\$folder_name\\$stem.dat"
    if finish; then same_as_reference "$folder/$stem.BMP" "$label: a new output"; else fail "$label: wrong status"; fi
    same_names "$folder" "$(cd "$folder" && ls -A -- "$stem.BMP" "$stem.dat" 2>/dev/null)" "$label: a new output"
    printf 'an old bitmap' >"$folder/$stem.BMP"
    yes_replaces "frame2bmp.exe D:\\$folder_name\\$stem.dat" "$folder/$stem.BMP" "$folder" \
        "$label: Yes replaces"
done

# A folder path of 250 characters ("D:\fff...\"), leaving 9 for a name:
# the temporary file's name is as short as "clip1.BMP", so a replacement
# still goes by rename. The old bitmap has a second hard link elsewhere,
# which keeps the old content whatever happens; a failed write under a
# file-size limit leaves the old file at the name, still that link.
folder_name=$(printf 'h%.0s' $(seq 246))
long=$d/$folder_name
mkdir "$long" "$d/links"
cp "$sample" "$long/clip1.dat"
while IFS='|' read -r fault outcome; do
    label="250-character folder, hard-linked output, $fault"
    rm -f "$long/clip1.BMP" "$d/links/other.BMP"
    printf 'a bitmap with two names' >"$d/links/other.BMP"
    ln "$d/links/other.BMP" "$long/clip1.BMP"
    before=$(ls -A "$long")
    limit=
    [ "$fault" = limit ] && limit=40
    answer_yes "$label" "frame2bmp.exe D:\\$folder_name\\clip1.dat" "$limit"
    if [ "$outcome" = written ]; then
        if finish; then
            same_as_reference "$long/clip1.BMP" "$label: the name holds the bitmap"
        else
            fail "$label: wrong status"
        fi
        if [ "$(stat -c %h "$d/links/other.BMP")" = 1 ]; then
            pass "$label: renamed over the old name, not written through it"
        else
            fail "$label: the old file still has $(stat -c %h "$d/links/other.BMP") links"
        fi
    else
        expect_box "$label" "Write error" "OK"
        press Return
        finish || fail "$label: wrong status"
        if [ "$long/clip1.BMP" -ef "$d/links/other.BMP" ]; then
            pass "$label: the old file stays at the name"
        else
            fail "$label: the name no longer holds the old file"
        fi
    fi
    if [ "$(cat "$d/links/other.BMP")" = "a bitmap with two names" ]; then
        pass "$label: the other link keeps its content"
    else
        fail "$label: the other link changed"
    fi
    same_names "$long" "$before" "$label"
done <<'CASES'
none|written
limit|failed
CASES

# Killed in the middle of its write, for real: the write past a file-size
# limit kills the program (SIGXFSZ as Wine leaves it). The unfinished file
# was marked for removal, so the system removes it with the process: a new
# output leaves nothing, and a replacement leaves the old file as it was.
while IFS='|' read -r kind; do
    label="killed while writing a $kind output"
    folder=$d/killed-$kind
    mkdir "$folder"
    cp "$sample" "$folder/clip1.dat"
    if [ "$kind" = new ]; then
        start 'frame2bmp.exe D:\killed-new\clip1.dat' 40 killed
    else
        printf 'an old bitmap' >"$folder/clip1.BMP"
        answer_yes "$label" 'frame2bmp.exe D:\killed-old\clip1.dat' 40 killed
    fi
    # Wine gives a killed program the status 0; had it lived on, it would
    # show "Write error" and finish would give up waiting.
    finish
    status=$?
    [ "$status" = 0 ] || fail "$label: the program did not end without a box (status $status)"
    if [ "$kind" = new ]; then
        if [ ! -e "$folder/clip1.BMP" ]; then
            pass "$label: no output"
        else
            fail "$label: an output was left"
        fi
    else
        if [ "$(cat "$folder/clip1.BMP")" = "an old bitmap" ]; then
            pass "$label: the old file kept"
        else
            fail "$label: the old file changed"
        fi
    fi
    same_names "$folder" "$(cd "$folder" && ls -A -- clip1.BMP clip1.dat 2>/dev/null)" "$label"
done <<'CASES'
new
old
CASES

# The installer's shortcuts put a marker before the files they pass, and
# Windows quotes only the paths that hold blanks: every file is converted,
# each failure's boxes begin with the path they are about, and the files
# after a failure are still converted. Without the marker, the same line
# is one path, as ever: here the first quoted one.
mkdir "$d/list"
for name in "my frames/clip 1.dat" "my frames/clip 2.dat" list/a.dat list/b.dat; do
    cp "$sample" "$d/$name"
    rm -f "$d/${name%.dat}.BMP"
done
start '"D:\bin\frame2bmp.exe" |files| "D:\my frames\clip 1.dat" "D:\my frames\clip 2.dat" D:\list\a.dat D:\missing.dat D:\list\b.dat'
expect_box "marker" 'D:\missing.dat:'$'\n'"Can't open file" "OK"
press Return
expect_box "marker" 'D:\missing.dat:'$'\n''D:\missing.dat' "OK"
press Return
finish || fail "marker: wrong status"
for name in "my frames/clip 1" "my frames/clip 2" list/a list/b; do
    same_as_reference "$d/$name.BMP" "marker: $name.dat converted"
    rm -f "$d/$name.BMP"
done
start '"D:\bin\frame2bmp.exe" "D:\my frames\clip 1.dat" "D:\my frames\clip 2.dat" D:\list\a.dat'
if finish; then
    same_as_reference "$d/my frames/clip 1.BMP" "no marker: the first path converted"
    if [ ! -e "$d/my frames/clip 2.BMP" ] && [ ! -e "$d/list/a.BMP" ]; then
        pass "no marker: only the first path"
    else
        fail "no marker: more than one path converted"
    fi
else
    fail "no marker: wrong status"
fi

# A short input.
head -c 1000 "$sample" >"$d/short.dat"
start 'frame2bmp.exe D:\short.dat'
expect_box "short input" "Read error" "OK"
press Return
if finish && [ ! -e "$d/short.BMP" ]; then
    pass "short input: status 0, nothing created"
else
    fail "short input: wrong status or an output was created"
fi

# An output that cannot be created: a folder has its name.
cp "$sample" "$d/taken.dat"
mkdir "$d/taken.BMP"
start 'frame2bmp.exe D:\taken.dat'
expect_box "output is a folder" "Can't create file" "OK"
press Return
expect_box "output is a folder" 'D:\taken.BMP' "OK"
press Return
if finish && [ -d "$d/taken.BMP" ]; then
    pass "output is a folder: status 0, folder untouched"
else
    fail "output is a folder: wrong status or the folder changed"
fi

finish_report

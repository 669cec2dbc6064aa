#!/usr/bin/env bash
# The Windows installer under Wine, as a user or an administrator's script
# would use it: `frame2bmp-setup.exe /S` puts the program under Program
# Files with its version and icon, a "Send To" shortcut and an entry in
# Add/Remove Programs; the installed program converts a frame, also through
# the shortcut, to the Linux build's bytes; the uninstaller, started as
# Add/Remove Programs' quiet command says, leaves none of it, but keeps a
# file a user put in the program's folder.
#
#   installer_test.sh WINDOWS_BUILD_DIR LINUX_PROGRAM SAMPLE_FRAME VERSION
#
# Needs Debian's wine64, xvfb and icoutils (wrestool, icotool).
set -u
windows_build=$(realpath "$1")
linux_program=$(realpath "$2")
sample=$(realpath "$3")
version=$4
. "$(dirname "$0")/../lib/checks.sh"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wine" ] || die "wine64 is missing (Debian package wine64)"
command -v wrestool >/dev/null || die "wrestool is missing (Debian package icoutils)"
installer=$windows_build/frame2bmp-setup.exe
[ -f "$installer" ] || die "$installer is not built (make windows-installer)"

work=$(mktemp -d /tmp/frame2bmp-setup-XXXXXX)
cleanup() {
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT

start_display "$work"
make_wine_prefix "$work"
"$wineserver" -w

# Where this prefix keeps Program Files and the user's Send To folder.
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
program_files=$(unix_path "$("$wine" cmd /c echo '%ProgramW6432%' | tr -d '\r')")
send_to=$(unix_path "$("$wine" cmd /c echo '%APPDATA%' | tr -d '\r')\\Microsoft\\Windows\\SendTo")
{ [ -d "$program_files" ] && [ -d "$send_to" ]; } ||
    die "no Program Files ($program_files) or Send To folder ($send_to) in the prefix"
folder=$program_files/frame2bmp
shortcut=$send_to/frame2bmp.lnk
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\frame2bmp'

# The bitmap the Linux build makes of the sample.
mkdir -p "$work/frames/my frames"
make_reference "$linux_program" "$sample" "$work/linux"

# Waits for the installer or uninstaller and whatever it started (NSIS's
# uninstaller runs from a copy of itself in %TEMP%).
run_and_wait() {
    timeout 120 "$wine" "$@" >"$work/run.log" 2>&1
    local status=$?
    timeout 120 "$wineserver" -w
    return $status
}

registry_value() {
    "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

install() {
    if run_and_wait "$installer" /S; then
        pass "$1: frame2bmp-setup.exe /S"
    else
        fail "$1: frame2bmp-setup.exe /S failed: $(cat "$work/run.log")"
    fi
}

# Runs the uninstaller the way Add/Remove Programs' silent removal does:
# its QuietUninstallString, a quoted path and /S.
uninstall() {
    local quiet program
    quiet=$(registry_value QuietUninstallString)
    program=$(sed -n 's/^"\([^"]*\)" \/S$/\1/p' <<<"$quiet")
    if [ -z "$program" ]; then
        fail "$1: QuietUninstallString is '$quiet', not a quoted uninstaller and /S"
        program="$(windows_path "$folder")\\uninstall.exe"
    fi
    if run_and_wait "$program" /S; then
        pass "$1: $quiet"
    else
        fail "$1: $quiet failed: $(cat "$work/run.log")"
    fi
}

# --- Installed: files, version and icon, shortcut, Add/Remove Programs ---
install "first install"
for file in frame2bmp.exe LICENSE.txt uninstall.exe; do
    if [ -f "$folder/$file" ]; then
        pass "installed $file in Program Files\\frame2bmp"
    else
        fail "missing $folder/$file"
    fi
done
if cmp -s "$folder/frame2bmp.exe" "$windows_build/frame2bmp.exe"; then
    pass "the installed frame2bmp.exe is the build's"
else
    fail "the installed frame2bmp.exe differs from $windows_build/frame2bmp.exe"
fi

strings=$(wrestool -x --raw -t 16 "$folder/frame2bmp.exe" 2>/dev/null |
          iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -c '[:print:]' '\n' | grep .)
for pair in "ProductName frame2bmp" "ProductVersion $version" "FileVersion $version" \
            "FileDescription frame2bmp: a Y/Cb/Cr frame to a Windows bitmap"; do
    name=${pair%% *} value=${pair#* }
    if grep -A1 -x "$name" <<<"$strings" | tail -1 | grep -qxF "$value"; then
        pass "version resource: $name is '$value'"
    else
        fail "version resource: no $name '$value' in: $(tr '\n' '|' <<<"$strings")"
    fi
done
wrestool -x -t 14 "$folder/frame2bmp.exe" -o "$work/icon.ico" 2>/dev/null
sizes=$(icotool -l "$work/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n |
        tr '\n' ' ')
if [ "$sizes" = "16 20 24 32 40 48 64 128 256 " ]; then
    pass "the program's icon has the sizes 16 to 256"
else
    fail "the program's icon has sizes '$sizes'"
fi

if [ -f "$shortcut" ]; then
    pass "Send To shortcut $(basename "$shortcut")"
else
    fail "no shortcut $shortcut"
fi
for pair in "DisplayName frame2bmp" "DisplayVersion $version" "Publisher the frame2bmp authors" \
            "InstallLocation $(windows_path "$folder")" \
            "UninstallString \"$(windows_path "$folder")\\uninstall.exe\"" \
            "QuietUninstallString \"$(windows_path "$folder")\\uninstall.exe\" /S"; do
    name=${pair%% *} value=${pair#* }
    got=$(registry_value "$name")
    if [ "$got" = "$value" ]; then
        pass "Add/Remove Programs: $name is '$value'"
    else
        fail "Add/Remove Programs: $name is '$got', not '$value'"
    fi
done

# --- The installed program converts, directly and through Send To ---
cp "$sample" "$work/frames/clip1.dat"
timeout 60 "$wine" "$folder/frame2bmp.exe" "$(windows_path "$work/frames/clip1.dat")" \
    >"$work/run.log" 2>&1
if cmp -s "$work/frames/clip1.BMP" "$reference"; then
    pass "the installed frame2bmp.exe converts the sample to the Linux build's bytes"
else
    fail "the installed program's bitmap is missing or differs: $(cat "$work/run.log")"
fi
# Send To starts the shortcut's program with its marker and the files'
# paths after it, quoted where they hold blanks. Several files are each
# converted; one file with blanks in its path too. Wine's start does not
# wait for a shortcut's program; the bitmap's name appears only when it is
# whole, so the test waits for that.
arguments=$(strings -e l "$shortcut" | grep -x -F '|files|')
if [ "$arguments" = '|files|' ]; then
    pass "the Send To shortcut passes the marker '|files|'"
else
    fail "the Send To shortcut has no argument '|files|': $(strings -e l "$shortcut" | tr '\n' '|')"
fi
while IFS='|' read -r label names; do
    paths=()
    for name in $names; do
        name=${name//+/ }
        cp "$sample" "$work/frames/$name"
        rm -f "$work/frames/${name%.dat}.BMP"
        paths+=("$(windows_path "$work/frames/$name")")
    done
    timeout 60 "$wine" start /wait "$(windows_path "$shortcut")" "${paths[@]}" >"$work/run.log" 2>&1
    for name in $names; do
        bitmap=$work/frames/${name//+/ }
        bitmap=${bitmap%.dat}.BMP
        for _ in $(seq 300); do [ -e "$bitmap" ] && break; sleep 0.1; done
        if cmp -s "$bitmap" "$reference"; then
            pass "Send To, $label: ${bitmap#"$work"/} converted"
        else
            fail "Send To, $label: no ${bitmap#"$work"/}, or a different one: $(cat "$work/run.log")"
        fi
    done
done <<'FILES'
one file|my+frames/clip+2.dat
four files|my+frames/clip+3.dat my+frames/clip+4.dat clip5.dat clip6.dat
FILES

# --- Uninstalled: nothing of it is left ---
uninstall "uninstall"
if [ ! -e "$folder" ]; then
    pass "Program Files\\frame2bmp is gone"
else
    fail "left in Program Files: $(ls -A "$folder")"
fi
if [ ! -e "$shortcut" ]; then
    pass "the Send To shortcut is gone"
else
    fail "left: $shortcut"
fi
if "$wine" reg query "$key" >/dev/null 2>&1; then
    fail "the Add/Remove Programs entry is left"
else
    pass "the Add/Remove Programs entry is gone"
fi

# --- A user's file in the program's folder survives an uninstall ---
install "second install"
cp "$reference" "$folder/mine.BMP"
uninstall "uninstall with a user's file in the folder"
# shellcheck disable=SC2012 # the names are the program's and the test's own
left=$(ls -A "$folder" 2>/dev/null | tr '\n' ' ')
if [ "$left" = "mine.BMP " ] && cmp -s "$folder/mine.BMP" "$reference"; then
    pass "the uninstaller removed its own files and kept the user's"
else
    fail "after uninstalling, the folder holds '$left'"
fi

finish_report

#!/usr/bin/env bash
# The Debian packages (make deb) as a user gets them: lintian finds nothing
# to say; apt-get installs both into this system; the installed program
# converts a frame to the same bytes as the build's, both programs are
# hardened alike, its man pages render and the desktop entry is valid,
# with its command and icon in place and offered for frames, by their own
# file type, and never for every unknown file; then apt-get purge leaves no
# file of theirs behind, nor the file type.
#
#   deb_test.sh DEB_DIR LINUX_PROGRAM SAMPLE_FRAME
#
# It installs into the real system, so it needs root, refuses to run while
# either package is installed already (it would remove it), and purges what
# it installed even when a check fails.
set -u
deb_dir=$(realpath "$1")
linux_program=$(realpath "$2")
sample=$(realpath "$3")
. "$(dirname "$0")/../lib/checks.sh"

packages=(frame2bmp frame2bmp-desktop)
[ "$(id -u)" -eq 0 ] || die "needs root: it installs the packages into this system"
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)
    [ -z "$status" ] || [ "$status" = not-installed ] ||
        die "$package is on this system already ($status); the test would remove it"
done
declare -A deb
for package in "${packages[@]}"; do
    found=("$deb_dir/${package}"_[0-9]*.deb)
    { [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ]; } ||
        die "want one ${package}_VERSION_ARCH.deb in $deb_dir (make deb): ${found[*]}"
    deb[$package]=${found[0]}
done

work=$(mktemp -d /tmp/frame2bmp-deb-XXXXXX)
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)
cleanup() {
    for package in "${packages[@]}"; do
        if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv not-installed; then
            DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "${packages[@]}" >/dev/null 2>&1
            break
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# lintian: no errors and no warnings (overrides, each with its reason,
# are in debian/*.lintian-overrides), and no override that is not needed
# (lintian says that only among its notes, -I).
if lintian -I --fail-on error,warning "${deb[frame2bmp]}" "${deb[frame2bmp-desktop]}" \
        >"$work/lintian" 2>&1 && ! grep -q 'unused-override' "$work/lintian"; then
    pass "lintian: no error, no warning, no unused override"
else
    fail "lintian: $(cat "$work/lintian")"
fi

# The converter pulls in no library at all; the desktop part depends on it
# and on the libraries dpkg-shlibdeps found (SDL2).
version=$(dpkg-deb -f "${deb[frame2bmp]}" Version)
depends=$(dpkg-deb -f "${deb[frame2bmp]}" Depends)
if [ -z "$depends" ]; then
    pass "frame2bmp depends on nothing"
else
    fail "frame2bmp depends on: $depends"
fi
depends=$(dpkg-deb -f "${deb[frame2bmp-desktop]}" Depends)
if grep -q "frame2bmp (= $version)" <<<"$depends" && grep -q libsdl2 <<<"$depends"; then
    pass "frame2bmp-desktop depends on frame2bmp $version and SDL2"
else
    fail "frame2bmp-desktop's dependencies: $depends"
fi

# What the packages will install, and which of those paths (folders like
# /usr/bin) are on the system already and must stay after the purge.
for package in "${packages[@]}"; do
    dpkg-deb -c "${deb[$package]}" | awk '{ print substr($6, 2) }' | sed 's|/$||' | grep . \
        >"$work/$package.contents"
done
cat "$work"/*.contents | sort -u >"$work/contents"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/contents" >"$work/existing"

# As the README says: apt-get install ./frame2bmp_….deb
if (cd "$deb_dir" && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install --no-install-recommends \
        "./$(basename "${deb[frame2bmp]}")" "./$(basename "${deb[frame2bmp-desktop]}")") \
        >"$work/install.log" 2>&1; then
    pass "apt-get install ./frame2bmp_….deb ./frame2bmp-desktop_….deb"
else
    die "apt-get install: $(tail -5 "$work/install.log")"
fi
for package in "${packages[@]}"; do
    dpkg -L "$package" | grep -v '^/\.$' >"$work/$package.list"
    if diff <(sort "$work/$package.list") <(sort "$work/$package.contents") >"$work/diff"; then
        pass "dpkg -L $package: $(wc -l <"$work/$package.list") paths, those of the .deb"
    else
        fail "dpkg -L $package differs from the .deb: $(cat "$work/diff")"
    fi
done

# The installed converter: static, and the same bitmap as the build's.
if readelf -l /usr/bin/frame2bmp | grep -q INTERP; then
    fail "/usr/bin/frame2bmp is dynamically linked"
else
    pass "/usr/bin/frame2bmp is statically linked"
fi
# Hardened as Debian's own builds are. Control-flow enforcement is left out
# of every check: Debian 12's C library start files carry no such marking,
# so no program linked with them can (/bin/ls included).
# Fortification turns a copy into a checked one only where the compiler knows
# the destination's size; the dialog's only copies are std::string's, of
# sizes known at run time alone, so there may be nothing left to check, and
# hardening-check then counts memcpy as unprotected. Any other unprotected
# function still fails.
checks=$(hardening-check --nocfprotection /usr/bin/frame2bmp-dialog 2>&1)
status=$?
unprotected=$(hardening-check -v --nocfprotection /usr/bin/frame2bmp-dialog 2>&1 |
    sed -n 's/^[[:space:]]*unprotected: //p' | sort -u | tr '\n' ' ')
if [ $status -ne 0 ] && [ "$unprotected" = "memcpy " ]; then
    checks=$(hardening-check --nocfprotection --nofortify /usr/bin/frame2bmp-dialog 2>&1)
    status=$?
fi
if [ $status -eq 0 ]; then
    pass "hardening-check frame2bmp-dialog"
else
    fail "hardening-check frame2bmp-dialog: $checks"
fi
# The static converter: hardening-check reads relocations and binding from
# its headers, but looks for the stack protector and fortified calls among
# imported functions, of which a static program has none. Those two are
# read from the symbols in its debugging file, and position independence
# from its type.
if checks=$(hardening-check --nocfprotection --nostackprotector --nofortify /usr/bin/frame2bmp 2>&1); then
    pass "hardening-check frame2bmp: full RELRO"
else
    fail "hardening-check frame2bmp: $checks"
fi
# Both programs read with readelf as well: position-independent, bound at
# start, relocated data read-only.
for program in frame2bmp frame2bmp-dialog; do
    lacks=$(hardening_lacks "/usr/bin/$program")
    if [ -z "$lacks" ]; then
        pass "/usr/bin/$program: PIE, full RELRO (BIND_NOW, GNU_RELRO)"
    else
        fail "/usr/bin/$program lacks $lacks"
    fi
done
dbgsym=("$deb_dir"/frame2bmp-dbgsym_*deb)
if [ -f "${dbgsym[0]}" ] && dpkg-deb -x "${dbgsym[0]}" "$work/dbgsym"; then
    symbols=$(find "$work/dbgsym" -name '*.debug' -exec readelf -sW {} \;)
    grep -qE ' FUNC .* [0-9]+ __stack_chk_fail$' <<<"$symbols" &&
        if grep -qE ' FUNC .* [0-9]+ __[a-z]+_chk$' <<<"$symbols"; then
            pass "/usr/bin/frame2bmp has the stack protector and fortified calls"
        else
            fail "/usr/bin/frame2bmp lacks the stack protector or fortified calls"
        fi
else
    fail "no frame2bmp-dbgsym package in $deb_dir to read the converter's symbols from"
fi

mkdir "$work/reference" "$work/run"
cp "$sample" "$work/reference/clip1.dat"
cp "$sample" "$work/run/clip 1.dat"
"$linux_program" "$work/reference/clip1.dat" </dev/null
(cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/frame2bmp "clip 1.dat" \
    </dev/null >"$work/out" 2>&1)
if [ -s "$work/out" ]; then
    fail "the installed frame2bmp said: $(cat "$work/out")"
elif cmp -s "$work/run/clip 1.BMP" "$work/reference/clip1.BMP"; then
    pass "the installed frame2bmp converts the sample to the build's bytes"
else
    fail "the installed frame2bmp's bitmap differs from the build's"
fi
# The helper starts (its libraries resolve) and, with no display, says so.
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/frame2bmp-dialog notice test >/dev/null 2>&1
status=$?
if [ $status -eq 2 ]; then
    pass "frame2bmp-dialog runs and reports no display"
else
    fail "frame2bmp-dialog without a display exited with $status, not 2"
fi

for page in frame2bmp frame2bmp-dialog; do
    rendered=$(MANWIDTH=80 man --warnings "$page" 2>"$work/warnings")
    if [ -s "$work/warnings" ]; then
        fail "man $page warns: $(cat "$work/warnings")"
    elif grep -q "^NAME" <<<"$rendered" && grep -q "^AUTHORS" <<<"$rendered" &&
         [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ]; then
        pass "man $page"
    else
        fail "man $page: $(man -w "$page" 2>&1), sections missing"
    fi
done

entry=/usr/share/applications/frame2bmp.desktop
if validation=$(desktop-file-validate "$entry" 2>&1) && [ -z "$validation" ]; then
    pass "desktop-file-validate $entry"
else
    fail "desktop-file-validate: $validation"
fi
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
if [ "$(PATH=/usr/bin command -v "$command")" = /usr/bin/frame2bmp ]; then
    pass "the entry's command, $command, is /usr/bin/frame2bmp"
else
    fail "the entry's command $command is not /usr/bin/frame2bmp"
fi
icon=$(sed -n 's/^Icon=//p' "$entry")
svg=/usr/share/icons/hicolor/scalable/apps/$icon.svg
if [ -n "$icon" ] && rsvg-convert -w 48 -h 48 -o "$work/icon.png" "$svg" 2>"$work/rsvg"; then
    pass "the entry's icon, $icon, draws from $svg"
else
    fail "the entry's icon '$icon': $(cat "$work/rsvg")"
fi
# desktop-file-utils' trigger lists entries by the file types they claim,
# and file managers offer an entry under "Open With" from that list: the
# entry claims the frames' own type and nothing else, never
# application/octet-stream, the type of every unknown binary file.
type=application/x-frame2bmp-frame
cache=/usr/share/applications/mimeinfo.cache
claimed=$(grep 'frame2bmp\.desktop' "$cache" 2>/dev/null | sed 's/=.*//' | paste -sd ' ')
if [ "$claimed" = "$type" ]; then
    pass "$cache offers frame2bmp for $type alone"
else
    fail "$cache offers frame2bmp for [$claimed], not $type alone"
fi
# shared-mime-info's trigger registers the type: GLib (GNOME's file
# managers) names a frame by it and offers frame2bmp; an unknown file is
# offered nothing, and `gio open` runs nothing there (it fails once it
# finds no application; had it started one, it would have ended with 0).
# The user's own settings are left out.
desktop() {
    env XDG_DATA_DIRS=/usr/share XDG_DATA_HOME="$work/none" XDG_CONFIG_HOME="$work/none" \
        XDG_CONFIG_DIRS="$work/none" "$@" 2>&1
}
mkdir -p "$work/frames"
cp "$sample" "$work/frames/clip1.dat"
cp "$sample" "$work/frames/firmware.bin"
frame_type=$(desktop gio info -a standard::content-type "$work/frames/clip1.dat" |
             sed -n 's/^ *standard::content-type: //p')
if [ "$frame_type" = "$type" ] && grep -qP '^\tframe2bmp\.desktop$' <<<"$(desktop gio mime "$type")"; then
    pass "a frame's type is $type, for which frame2bmp is offered"
else
    fail "a frame is a [$frame_type]; GLib offers for $type: $(desktop gio mime "$type")"
fi
if grep -q frame2bmp <<<"$(desktop gio mime application/octet-stream)"; then
    fail "GLib offers frame2bmp for application/octet-stream: $(desktop gio mime application/octet-stream)"
elif opened=$(desktop gio open "$work/frames/firmware.bin") || [ -e "$work/frames/firmware.BMP" ]; then
    fail "gio open on an unknown file started an application: $opened"
else
    pass "an unknown file: frame2bmp neither offered nor run ($opened)"
fi

# Removed as a user would; nothing of theirs may stay.
if DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "${packages[@]}" >"$work/purge.log" 2>&1; then
    pass "apt-get purge frame2bmp frame2bmp-desktop"
else
    fail "apt-get purge: $(tail -5 "$work/purge.log")"
fi
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)
    if [ -z "$status" ] || [ "$status" = not-installed ]; then
        pass "$package is purged"
    else
        fail "$package is still $status"
    fi
done
left=$(cat "$work"/*.list | sort -u | comm -23 - "$work/existing" |
       while read -r path; do [ -e "$path" ] && echo "$path"; done)
if [ -z "$left" ]; then
    pass "no file or folder of the packages is left"
else
    fail "left after the purge: $left"
fi
gone=$(while read -r path; do [ -e "$path" ] || echo "$path"; done <"$work/existing")
if [ -z "$gone" ]; then
    pass "the folders that were there before are still there"
else
    fail "the purge removed what was there before: $gone"
fi
if grep -q 'frame2bmp\.desktop' "$cache" 2>/dev/null; then
    fail "$cache still lists frame2bmp.desktop"
else
    pass "$cache no longer lists frame2bmp.desktop"
fi
if grep -qx "$type" /usr/share/mime/types 2>/dev/null || [ -e "/usr/share/mime/$type.xml" ]; then
    fail "the file-type database still knows $type"
else
    pass "the file-type database no longer knows $type"
fi

finish_report

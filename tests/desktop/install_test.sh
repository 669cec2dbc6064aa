#!/usr/bin/env bash
# `make install` into a temporary folder: every file in its place, both
# programs hardened alike, the man page renders without warnings, the
# desktop entry is valid and offered for a frame, by a file type of the
# frames' own, never for every unknown file; then `make uninstall` takes
# every file away again, the file-type database it made included. Then what a newcomer meets: make without
# apt, and make as a user followed by make install as root.
#
#   install_test.sh SOURCE_DIR BUILD_DIR HARDENED
#
# HARDENED is the build's FRAME2BMP_HARDEN (ON or OFF).
set -u
source_dir=$1
build=$2
hardened=$3
. "$(dirname "$0")/../lib/checks.sh"

root=$(mktemp -d /tmp/frame2bmp-install-XXXXXX)
trap 'rm -rf "$root"' EXIT
# Another user builds in a copy of the sources inside it.
chmod 755 "$root"
stage=$root/stage
mkdir -p "$stage"

if make --no-print-directory -C "$source_dir" install-files BUILD_DIR="$build" PREFIX=/usr \
        DESTDIR="$stage" >"$root.log" 2>&1; then
    pass "make install DESTDIR=... PREFIX=/usr"
else
    fail "make install: $(cat "$root.log")"
fi
rm -f "$root.log"

for file in usr/bin/frame2bmp usr/bin/frame2bmp-dialog usr/share/man/man1/frame2bmp.1 \
            usr/share/applications/frame2bmp.desktop usr/share/mime/packages/frame2bmp.xml; do
    if [ -f "$stage/$file" ]; then pass "installed $file"; else fail "missing $file"; fi
done
{ [ -x "$stage/usr/bin/frame2bmp" ] && [ -x "$stage/usr/bin/frame2bmp-dialog" ]; } ||
    fail "the programs are not executable"
# Both programs as the build's hardening makes them, the helper that SDL's
# libraries load into as much as the converter.
if [ "$hardened" = ON ]; then
    for program in frame2bmp frame2bmp-dialog; do
        lacks=$(hardening_lacks "$stage/usr/bin/$program")
        if [ -z "$lacks" ]; then
            pass "$program: PIE, full RELRO (BIND_NOW, GNU_RELRO)"
        else
            fail "$program lacks $lacks"
        fi
    done
else
    echo "built with FRAME2BMP_HARDEN=OFF: the programs' hardening is not checked"
fi

page=$(MANWIDTH=80 man --warnings -l "$stage/usr/share/man/man1/frame2bmp.1" 2>"$root/warnings")
if [ -s "$root/warnings" ]; then
    fail "the man page renders with warnings: $(cat "$root/warnings")"
elif grep -q 'EXIT STATUS' <<<"$page" && grep -q 'Output file exists. Replace?' <<<"$page"; then
    pass "the man page renders"
else
    fail "the man page lacks its sections"
fi
rm -f "$root/warnings"
dates=$(for page in "$source_dir"/data/*.1; do sed -n 's/^\.TH [^ ]* [0-9]* \([^ ]*\).*/\1/p' "$page"; done | sort -u)
if [ "$(wc -l <<<"$dates")" -eq 1 ]; then pass "one date for every man page"; else fail "man page dates: $dates"; fi

if validation=$(desktop-file-validate "$stage/usr/share/applications/frame2bmp.desktop" 2>&1) &&
    [ -z "$validation" ]; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate: $validation"
fi
entry=$stage/usr/share/applications/frame2bmp.desktop
# Out of the menus, where it would have no file to convert.
for line in 'Exec=frame2bmp --gui %F' 'Terminal=false' 'NoDisplay=true'; do
    if grep -qx "$line" "$entry"; then
        pass "desktop entry: $line"
    else
        fail "desktop entry lacks $line"
    fi
done
# Offered under "Open With" for a frame, and for nothing else: once the
# entry and the file type are indexed as a desktop indexes them
# (update-desktop-database and update-mime-database, as Debian's triggers
# run them), GLib (GNOME's file managers) names a frame by the type of its
# own and lists frame2bmp for it; an unknown binary file stays
# application/octet-stream, for which frame2bmp is neither listed nor the
# default, and `gio open` does not run it there. GLib drops an entry whose
# command is not on the PATH, so this also finds the installed program by
# the entry's Exec. The index is made in a folder of its own: make
# uninstall must not meet it.
offer=$root/offer
mkdir -p "$offer/share/applications" "$offer/share/mime/packages" "$offer/frames"
cp "$entry" "$offer/share/applications/"
cp "$stage/usr/share/mime/packages/frame2bmp.xml" "$offer/share/mime/packages/"
cp "$source_dir/samples/testcard.dat" "$offer/frames/clip1.dat"
cp "$source_dir/samples/testcard.dat" "$offer/frames/clip2.YUV"
# Any binary file no program names: here a frame under another extension.
cp "$source_dir/samples/testcard.dat" "$offer/frames/firmware.bin"
update-desktop-database "$offer/share/applications" 2>&1
update-mime-database "$offer/share/mime" 2>&1
desktop() {
    env XDG_DATA_DIRS="$offer/share:/usr/share" XDG_DATA_HOME="$offer/none" XDG_CONFIG_HOME="$offer/none" \
        XDG_CONFIG_DIRS="$offer/none" PATH="$stage/usr/bin:$PATH" "$@" 2>&1
}
type_of() { desktop gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
claimed=";$(sed -n 's/^MimeType=//p' "$entry")"
for frame in clip1.dat clip2.YUV; do
    type=$(type_of "$offer/frames/$frame")
    offered=$(desktop gio mime "$type")
    if [ "$type" = application/x-frame2bmp-frame ] && [[ $claimed == *";$type;"* ]] &&
       grep -qP '^\tframe2bmp\.desktop$' <<<"$offered"; then
        pass "a frame ($frame, $type) is offered to open with frame2bmp"
    else
        fail "$frame's type is \"$type\"; the entry: $(grep '^MimeType' "$entry"); GLib offers: $offered"
    fi
done
generic=$(desktop gio mime application/octet-stream)
if [ "$claimed" = ";application/x-frame2bmp-frame;" ] && ! grep -q frame2bmp <<<"$generic"; then
    pass "frame2bmp claims no generic type: GLib does not list it for application/octet-stream"
else
    fail "the entry claims $claimed; application/octet-stream: $generic"
fi
# An unknown file opened as a file manager opens it: nothing runs, so no
# bitmap appears (gio open ends with a failure once it finds no
# application; had it started one, it would have ended with 0).
type=$(type_of "$offer/frames/firmware.bin")
if opened=$(desktop gio open "$offer/frames/firmware.bin"); then
    fail "gio open on an unknown file ($type) started an application: $opened"
elif [ -e "$offer/frames/firmware.BMP" ]; then
    fail "gio open on an unknown file ($type) made firmware.BMP"
else
    pass "gio open on an unknown file ($type) runs nothing: $opened"
fi
rm -rf "$offer"

# A package ships the staged tree: no record of the install's folders in it.
record=$(find "$stage" -name installed-folders -o -path '*/share/frame2bmp')
if [ -z "$record" ]; then pass "a staged install records nothing in the stage"; else fail "staged: $record"; fi

# Files that may not be removed (a user's make uninstall after root's
# install): it fails, rm says why, and nothing is said to be removed.
staged=$(find "$stage" ! -type d | sort)
uninstall_staged() {
    make --no-print-directory -C "$source_dir" uninstall-files BUILD_DIR="$build" PREFIX=/usr DESTDIR="$stage" \
        >"$root.log" 2>&1
}
if [ "$(id -u)" = 0 ]; then
    # Root may remove anything it may write: the stage is made read-only
    # by a bind mount in a mount namespace of the run's own, which goes
    # with it. (Running make as another user would need the checkout and
    # the build readable by that user, which a private clone is not.)
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' sh \
        "$stage" make --no-print-directory -C "$source_dir" uninstall-files BUILD_DIR="$build" PREFIX=/usr \
        DESTDIR="$stage" >"$root.log" 2>&1
else
    chmod -R a-w "$stage"
    uninstall_staged
fi
refused=$?
chmod -R u+w "$stage"
if [ $refused -ne 0 ] && ! grep -q '^removed ' "$root.log" &&
   [ "$(grep -c -E 'Permission denied|Read-only file system' "$root.log")" -eq "$(wc -l <<<"$staged")" ] &&
   [ "$(find "$stage" ! -type d | sort)" = "$staged" ]; then
    pass "make uninstall that may not remove the files fails, says why, and claims nothing"
else
    fail "make uninstall that may not remove the files: status $refused: $(cat "$root.log")"
fi

if uninstall_staged; then
    left=$(find "$stage" ! -type d)
    said=$(sed -n 's/^removed //p' "$root.log" | sort)
    if [ -z "$left" ] && [ "$said" = "$staged" ]; then
        pass "make uninstall DESTDIR=... removes every staged file and names each"
    else
        fail "left after make uninstall: $left; it said: $(cat "$root.log")"
    fi
else
    fail "make uninstall DESTDIR=...: $(cat "$root.log")"
fi
# Again: nothing is there, and nothing is said to be removed.
if uninstall_staged && ! grep -q '^removed ' "$root.log"; then
    pass "make uninstall with nothing installed says nothing was removed"
else
    fail "make uninstall with nothing installed: $(cat "$root.log")"
fi

# Installed for real (no DESTDIR), under a prefix of our own: the folders
# the install made are recorded, and make uninstall removes them and only them.
prefix=$root/prefix
# A folder that was there before, empty: make uninstall leaves it.
mkdir -p "$prefix/share/man"
if make --no-print-directory -C "$source_dir" install-files BUILD_DIR="$build" PREFIX="$prefix" \
        >"$root.log" 2>&1 &&
   make --no-print-directory -C "$source_dir" uninstall-files BUILD_DIR="$build" PREFIX="$prefix" \
        >>"$root.log" 2>&1; then
    left=$(cd "$prefix" && find . -mindepth 1 | sort | paste -sd ' ')
    if [ "$left" = "./share ./share/man" ]; then
        pass "make uninstall removes every file, the file-type database and the folders make install made, and only those"
    else
        fail "left after make uninstall: $left"
    fi
else
    fail "make install and uninstall under $prefix: $(cat "$root.log")"
fi
# Installed there, the frames' type is in the prefix's own database.
make --no-print-directory -C "$source_dir" install-files BUILD_DIR="$build" PREFIX="$prefix" >"$root.log" 2>&1
if grep -q '^application/x-frame2bmp-frame$' "$prefix/share/mime/types" 2>/dev/null; then
    pass "make install registers the frames' file type in $prefix/share/mime"
else
    fail "make install did not register the frames' type: $(cat "$root.log")"
fi
# Someone else's file in a folder make install made, and another type in
# the database: make uninstall keeps them, and says it kept the folder.
echo other >"$prefix/bin/other-program"
cp "$source_dir/data/frame2bmp.xml" "$prefix/share/mime/packages/other.xml"
sed -i 's/frame2bmp-frame/other-frame/' "$prefix/share/mime/packages/other.xml"
if make --no-print-directory -C "$source_dir" uninstall-files BUILD_DIR="$build" PREFIX="$prefix" \
        >"$root.log" 2>&1 &&
   grep -qxF "kept $prefix/bin/: not empty" "$root.log" && [ -f "$prefix/bin/other-program" ] &&
   grep -q '^application/x-other-frame$' "$prefix/share/mime/types" &&
   ! grep -q frame2bmp-frame "$prefix/share/mime/types" && [ ! -e "$prefix/bin/frame2bmp" ]; then
    pass "make uninstall keeps a folder with someone else's file and says so, and another program's type"
else
    fail "make uninstall beside someone else's files: $(cat "$root.log"; ls -R "$prefix")"
fi
rm -rf "$prefix"
rm -f "$root.log"

if page=$(make --no-print-directory -s -C "$source_dir" man </dev/null 2>&1) && grep -q 'EXIT STATUS' <<<"$page"; then
    pass "make man shows the man page"
else
    fail "make man: $page"
fi

# Runs COMMAND..., which must fail with one line of ours, the line LINE
# (or, with a trailing *, a line that starts with LINE) and with no error
# of cmake's or the compiler's.
refused() {
    local what=$1 line=$2 output ours
    shift 2
    if output=$("$@" 2>&1); then
        fail "$what: succeeded: $output"
        return
    fi
    ours=$(grep '^frame2bmp: ' <<<"$output")
    if [ "$(grep -c . <<<"$ours")" -ne 1 ] || grep -qiE 'CMake Error|error:' <<<"$output"; then
        fail "$what: not one line of ours: $output"
    elif [ "$ours" = "$line" ] || { [ "${line%\*}" != "$line" ] && [ "${ours#"${line%\*}"}" != "$ours" ]; }; then
        pass "$what: $ours"
    else
        fail "$what: said $ours, not $line"
    fi
}

# A machine without apt: a PATH of every command here but apt's and dpkg's,
# less those a case takes away.
#   commands FOLDER [REGEX of names to leave out]
commands() {
    local folder=$1 leave_out=${2:-^$} command name
    mkdir -p "$folder"
    for command in /usr/local/bin/* /usr/bin/* /bin/* /usr/sbin/* /sbin/*; do
        name=${command##*/}
        [[ $name =~ ^(apt|dpkg) || $name =~ $leave_out || -d $command || ! -x $command ||
           -e $folder/$name ]] && continue
        ln -s "$command" "$folder/$name"
    done
}
no_apt=$root/no-apt
commands "$no_apt"
commands "$root/no-cmake" '^cmake$'
commands "$root/old-cmake" '^cmake$'
printf '#!/bin/sh\necho "cmake version 3.18.4"\n' >"$root/old-cmake/cmake"
chmod +x "$root/old-cmake/cmake"
commands "$root/no-compiler" '^(c\+\+|cc|CC|g\+\+.*|gcc.*|clang.*|.*-linux-gnu-(g\+\+|gcc|c\+\+).*|icp?x)$'
# A compiler older than C++20: g++ held to C++17 whatever the build asks.
printf '#!/bin/sh\nexec g++ "$@" -std=c++17\n' >"$root/cxx17"
chmod +x "$root/cxx17"

# Plain make, with PATH and the VARIABLE=VALUE given in its environment.
#   make_without PATH [VARIABLE=VALUE...]
make_without() {
    env -u CXX PATH="$1" "${@:2}" make --no-print-directory -C "$source_dir" BUILD_DIR="$root/unbuilt"
}
refused "no apt, no cmake" "frame2bmp: cmake 3.25 or newer is needed (none found)" \
    make_without "$root/no-cmake" DIALOG=OFF
refused "no apt, cmake 3.18" "frame2bmp: cmake 3.25 or newer is needed (found 3.18.4)" \
    make_without "$root/old-cmake" DIALOG=OFF
refused "no apt, no compiler" "frame2bmp: a C++20 compiler is needed (found none)*" \
    make_without "$root/no-compiler" DIALOG=OFF
refused "no apt, a C++17 compiler" "frame2bmp: a C++20 compiler is needed (found GNU *" \
    make_without "$no_apt" CXX="$root/cxx17" DIALOG=OFF
[ "$(id -u)" -eq 0 ] || die "needs root: to hide SDL2 in a mount namespace, and to build as nobody and install as root"
# No SDL2: its configuration files hidden under empty folders, for this
# make alone (a mount namespace of its own).
mapfile -t sdl2 < <(find /usr/lib /usr/share /usr/local -ipath '*cmake*' -iname 'sdl2*config.cmake' -printf '%h\n' 2>/dev/null | sort -u)
if [ ${#sdl2[@]} -eq 0 ]; then
    fail "SDL2's development files (libsdl2-dev) are not installed"
else
    # shellcheck disable=SC2016 # expanded by the inner shell
    refused "no apt, no SDL2, DIALOG=ON" \
        "frame2bmp: SDL2's development files are needed for the message boxes (libsdl2-dev, SDL2-devel or sdl2); install them, or build without the boxes: make DIALOG=OFF" \
        unshare -m sh -c 'path=$0 source=$1 build=$2; shift 2
                          for folder; do mount -t tmpfs none "$folder" || exit 1; done
                          exec env -u CXX PATH="$path" make --no-print-directory -C "$source" BUILD_DIR="$build" DIALOG=ON' \
            "$no_apt" "$source_dir" "$root/unbuilt" "${sdl2[@]}"
fi
[ -e "$root/unbuilt" ] && fail "a refused make made $root/unbuilt"

# A user's checkout, built by its user (nobody) with plain make on a
# machine without apt, without the dialog.
checkout=$root/checkout
mkdir -p "$checkout"
cp -r "$source_dir"/{Makefile,CMakeLists.txt,CMakePresets.json,cmake,data,samples,scripts,src} "$checkout"
chown -R nobody: "$checkout"
as_nobody() { runuser -u nobody -- env -u CXX HOME="$checkout" "$@"; }
if as_nobody env PATH="$no_apt" make --no-print-directory -C "$checkout" DIALOG=OFF >"$root.log" 2>&1 &&
   [ -x "$checkout/build/frame2bmp" ] && [ ! -e "$checkout/build/frame2bmp-dialog" ]; then
    pass "no apt, cmake and g++ there: make builds"
else
    fail "no apt: make DIALOG=OFF: $(cat "$root.log")"
fi

# What stands in the checkout: every name, owner, size and time.
checkout_state() { (cd "$checkout" && find . -printf '%p %u %s %T@\n' | sort); }
# make install as root, with the make arguments given.
root_install() { make --no-print-directory -C "$checkout" "$@"; }

before=$(checkout_state)
if root_install install PREFIX=/usr DESTDIR="$root/from-user" >"$root.log" 2>&1 &&
   [ -x "$root/from-user/usr/bin/frame2bmp" ]; then
    pass "root installs a user's build"
else
    fail "make install as root from a user's build: $(cat "$root.log")"
fi
if [ -e "$root/from-user/usr/bin/frame2bmp-dialog" ] || grep -q FRAME2BMP_DIALOG:BOOL=ON "$checkout/build/CMakeCache.txt"; then
    fail "make install after make DIALOG=OFF built or installed the dialog"
else
    pass "make install after make DIALOG=OFF installs no dialog"
fi
# Without boxes, a program opened from a file manager would fail unseen:
# no desktop entry, no file type, no icon.
desktop_files=$(find "$root/from-user" -path '*/applications/*' -o -path '*/mime/*' -o -path '*/icons/*')
if [ -z "$desktop_files" ] && [ -e "$root/from-user/usr/share/man/man1/frame2bmp.1" ]; then
    pass "make install after make DIALOG=OFF installs no desktop entry, file type or icon"
else
    fail "make install after make DIALOG=OFF installed: $desktop_files"
fi
refused "make install DIALOG=ON on a build without the dialog" \
    "frame2bmp: build/ was built with DIALOG=OFF; run make DIALOG=ON first, or make install DIALOG=OFF" \
    root_install install PREFIX=/usr DESTDIR="$root/dialog-on" DIALOG=ON
refused "root's make install with no build of the user's" \
    "frame2bmp: $checkout/unbuilt/ is not built; run make as nobody first, then make install" \
    root_install install BUILD_DIR="$checkout/unbuilt" PREFIX=/usr DESTDIR="$root/unbuilt-stage"
[ -e "$root/dialog-on" ] || [ -e "$root/unbuilt-stage" ] && fail "a refused install installed something"
if root_install uninstall PREFIX=/usr DESTDIR="$root/from-user" >"$root.log" 2>&1 &&
   [ -z "$(find "$root/from-user" ! -type d)" ]; then
    pass "root uninstalls with a user's build"
else
    fail "make uninstall as root with a user's build: $(cat "$root.log")"
fi
after=$(checkout_state)
owned=$(find "$checkout" ! -user nobody)
if [ "$before" = "$after" ] && [ -z "$owned" ]; then
    pass "root's make install writes nothing in the user's checkout"
else
    fail "root's make install changed the user's checkout: $(diff <(echo "$before") <(echo "$after"))"
fi

# Sources newer than the build (a git pull since): root refuses to install
# the old build and builds nothing; the user's own make install rebuilds
# it, still without the dialog.
touch "$checkout/src/run/convert_frame.cpp"
before=$(checkout_state)
refused "root's make install of a stale build" \
    "frame2bmp: build/ is older than the sources; run make as nobody first, then make install" \
    root_install install PREFIX=/usr DESTDIR="$root/stale"
after=$(checkout_state)
if [ "$before" = "$after" ]; then
    pass "the stale build left as it was"
else
    fail "root's make install changed a stale build: $(diff <(echo "$before") <(echo "$after"))"
fi
if as_nobody make --no-print-directory -C "$checkout" install PREFIX="$checkout/installed" >"$root.log" 2>&1 &&
   [ "$checkout/build/frame2bmp" -nt "$checkout/src/run/convert_frame.cpp" ] &&
   [ -x "$checkout/installed/bin/frame2bmp" ] && [ ! -e "$checkout/installed/bin/frame2bmp-dialog" ]; then
    pass "the user's make install rebuilds with the build's own settings"
else
    fail "make install as the user: $(cat "$root.log"; ls -R "$checkout/installed")"
fi
# The build it runs is its own make's, not a sub-make's that names every
# folder it enters.
if grep -q 'Entering directory\|Leaving directory' "$root.log"; then
    fail "make install names the folders its build enters: $(grep -c 'directory' "$root.log") lines"
else
    pass "make install's build says no Entering/Leaving directory"
fi
rm -f "$root.log"
# A build folder an earlier sudo make install made and built in: the user
# is told to remove it, not to build as root.
mkdir "$checkout/root-build"
refused "the user's make install with root's build folder" \
    "frame2bmp: $checkout/root-build/ is not built and belongs to root; remove it (sudo rm -rf $checkout/root-build), run make, then make install" \
    as_nobody make --no-print-directory -C "$checkout" install BUILD_DIR="$checkout/root-build" PREFIX="$checkout/installed"

finish_report

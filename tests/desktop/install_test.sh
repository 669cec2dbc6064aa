#!/usr/bin/env bash
# `make install` into a temporary folder: every file in its place, both
# programs hardened alike, the man page renders without warnings, the
# desktop entry is valid and offered for a frame; then `make uninstall`
# takes every file away again.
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
# A folder that was there before, empty: make uninstall leaves it.
mkdir -p "$root/usr/share/man"

if make --no-print-directory -C "$source_dir" install-files BUILD_DIR="$build" PREFIX=/usr \
        DESTDIR="$root" >"$root.log" 2>&1; then
    pass "make install DESTDIR=... PREFIX=/usr"
else
    fail "make install: $(cat "$root.log")"
fi
rm -f "$root.log"

for file in usr/bin/frame2bmp usr/bin/frame2bmp-dialog usr/share/man/man1/frame2bmp.1 \
            usr/share/applications/frame2bmp.desktop; do
    if [ -f "$root/$file" ]; then pass "installed $file"; else fail "missing $file"; fi
done
[ -x "$root/usr/bin/frame2bmp" ] && [ -x "$root/usr/bin/frame2bmp-dialog" ] ||
    fail "the programs are not executable"
# Both programs as the build's hardening makes them, the helper that SDL's
# libraries load into as much as the converter.
if [ "$hardened" = ON ]; then
    for program in frame2bmp frame2bmp-dialog; do
        lacks=$(hardening_lacks "$root/usr/bin/$program")
        [ -z "$lacks" ] && pass "$program: PIE, full RELRO (BIND_NOW, GNU_RELRO)" ||
            fail "$program lacks $lacks"
    done
else
    echo "built with FRAME2BMP_HARDEN=OFF: the programs' hardening is not checked"
fi

page=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/frame2bmp.1" 2>"$root/warnings")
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

validation=$(desktop-file-validate "$root/usr/share/applications/frame2bmp.desktop" 2>&1)
if [ $? -eq 0 ] && [ -z "$validation" ]; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate: $validation"
fi
entry=$root/usr/share/applications/frame2bmp.desktop
# Out of the menus, where it would have no file to convert.
for line in 'Exec=frame2bmp --gui %F' 'Terminal=false' 'NoDisplay=true'; do
    grep -qx "$line" "$entry" && pass "desktop entry: $line" || fail "desktop entry lacks $line"
done
# Offered under "Open With" for a frame: the type GLib (GNOME's file
# managers) guesses for the sample frame is one the entry claims, and once
# the entry is indexed as a desktop indexes it (update-desktop-database, as
# Debian's trigger runs it), GLib lists frame2bmp among the applications
# for that type. GLib drops an entry whose command is not on the PATH, so
# this also finds the installed program by the entry's Exec. The index is
# made in a folder of its own: make uninstall must not meet it.
offer=$root/offer
mkdir -p "$offer/share/applications" "$offer/frames"
cp "$entry" "$offer/share/applications/"
cp "$source_dir/samples/testcard.dat" "$offer/frames/clip1.dat"
type=$(gio info -a standard::content-type "$offer/frames/clip1.dat" | sed -n 's/^ *standard::content-type: //p')
update-desktop-database "$offer/share/applications" 2>&1
offered=$(env XDG_DATA_DIRS="$offer/share" XDG_DATA_HOME="$offer/none" XDG_CONFIG_HOME="$offer/none" \
          XDG_CONFIG_DIRS="$offer/none" PATH="$root/usr/bin:$PATH" gio mime "$type" 2>&1)
claimed=";$(sed -n 's/^MimeType=//p' "$entry")"
if [ -n "$type" ] && [[ $claimed == *";$type;"* ]] &&
   grep -qP '^\tframe2bmp\.desktop$' <<<"$offered"; then
    pass "a frame ($type) is offered to open with frame2bmp"
else
    fail "a frame's type is \"$type\"; the entry: $(grep '^MimeType' "$entry"); GLib offers: $offered"
fi
rm -rf "$offer"

if make --no-print-directory -C "$source_dir" uninstall-files BUILD_DIR="$build" PREFIX=/usr DESTDIR="$root" \
        >"$root.log" 2>&1; then
    left=$(find "$root/usr" -type f)
    if [ -z "$left" ]; then pass "make uninstall removes every installed file"; else fail "left after make uninstall: $left"; fi
    left=$(cd "$root" && find . -mindepth 1 | sort | paste -sd ' ')
    if [ "$left" = "./usr ./usr/share ./usr/share/man" ]; then
        pass "make uninstall removes the folders make install made, and only those"
    else
        fail "folders left after make uninstall: $left"
    fi
else
    fail "make uninstall: $(cat "$root.log")"
fi
rm -f "$root.log"

finish_report

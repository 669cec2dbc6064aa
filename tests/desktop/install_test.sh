#!/usr/bin/env bash
# `make install` into a temporary folder: every file in its place, the
# man page renders without warnings, the desktop entry is valid; then
# `make uninstall` takes every file away again.
#
#   install_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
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
for line in 'Exec=frame2bmp --gui %F' 'Terminal=false'; do
    grep -qx "$line" "$entry" && pass "desktop entry: $line" || fail "desktop entry lacks $line"
done
# Frames have no file type of their own: claiming application/octet-stream
# offered the program for every unknown binary file.
for key in MimeType NoDisplay; do
    grep -q "^$key=" "$entry" && fail "desktop entry has $(grep "^$key=" "$entry")" ||
        pass "desktop entry: no $key"
done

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

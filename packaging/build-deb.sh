#!/bin/sh
# Builds the Debian packages frame2bmp and frame2bmp-desktop with Debian's
# own tools, as `dpkg-buildpackage -us -uc -b`, in a clean copy of the
# sources (so the work tree gets none of the build's files), then runs
# lintian on them. The packages land in OUT.
#   packaging/build-deb.sh OUT
set -eu
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")

# One version: CMakeLists.txt's project(). The changelog must follow it.
version=$(sed -n 's/^project(frame2bmp VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog" ]; then
    echo "debian/changelog is at $changelog, CMakeLists.txt at $version:" \
         "add an entry (dch -v $version)" >&2
    exit 1
fi

rm -rf "$out"
tree=$out/source/frame2bmp-$version
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # What git sees: tracked files and new ones it does not ignore.
    git ls-files -z --cached --others --exclude-standard |
        tar -c --null --ignore-failed-read -T - | tar -x -C "$tree"
else
    tar -c --exclude=./.git --exclude=./build --exclude='./build-*' . | tar -x -C "$tree"
fi

(cd "$tree" && dpkg-buildpackage -us -uc -b)
mv "$out"/source/*.deb "$out"/source/*.ddeb "$out"/source/*.buildinfo "$out"/source/*.changes \
   "$out"/ 2>/dev/null || true
rm -rf "$out/source"

echo "lintian:"
lintian --fail-on error,warning --info "$out"/frame2bmp_*.deb "$out"/frame2bmp-desktop_*.deb
ls "$out"/*.deb

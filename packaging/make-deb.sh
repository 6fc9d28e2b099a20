#!/usr/bin/env bash
# Builds the Debian package orvalune_VERSION_ARCH.deb from a finished build folder:
# what `cmake --install` puts under /usr (programs stripped), Debian's copyright
# and changelog, checksums, and a control file whose Depends come from the
# libraries the programs link (dpkg-shlibdeps). Prints the package's path.
#
#   packaging/make-deb.sh BUILD_DIR OUT_DIR
#
# Needs dpkg-deb and dpkg-shlibdeps (dpkg-dev); `make deb` builds what it needs first.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: packaging/make-deb.sh BUILD_DIR OUT_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

# ORVALUNE_VERSION, ORVALUNE_RELEASE_DATE, ORVALUNE_MAINTAINER, written by CMake.
# shellcheck source=/dev/null
. "$build/packaging/package.env"
architecture=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null

# Debian keeps the licence in its own copyright format (MIT is "Expat" there) and a
# changelog beside it.
doc=$root/usr/share/doc/orvalune
rm -f "$doc/LICENSE"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: Orvalune"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$here/../LICENSE"
  echo "License: Expat"
  sed -n '/^Permission/,$p' "$here/../LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"
release_date=$(LC_ALL=C date -u -R -d "$ORVALUNE_RELEASE_DATE")
sed -e "s/@ORVALUNE_VERSION@/$ORVALUNE_VERSION/g" -e "s/@ORVALUNE_MAINTAINER@/$ORVALUNE_MAINTAINER/g" \
    -e "s/@RELEASE_DATE_RFC2822@/$release_date/g" "$here/debian/changelog.in" | gzip -9n >"$doc/changelog.gz"

# Run-time dependencies from the programs' linked libraries. dpkg-shlibdeps wants a
# source package around it, so it gets a minimal one.
mkdir -p "$work/debian"
printf 'Source: orvalune\n\nPackage: orvalune\nArchitecture: any\n' >"$work/debian/control"
programs=("$root"/usr/bin/*)
depends=$(cd "$work" && dpkg-shlibdeps -O "${programs[@]#"$work"/}" 2>"$work/shlibdeps.log" |
          sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
if [ -z "$depends" ]; then
  echo "make-deb: dpkg-shlibdeps found no dependencies" >&2
  cat "$work/shlibdeps.log" >&2
  exit 1
fi
# SDL opens the GLX library itself when the demo asks for its OpenGL window, so no
# program links it.
depends="$depends, libgl1"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "${programs[@]}"

mkdir -p "$root/DEBIAN"
installed_size=$(du -sk --apparent-size "$root/usr" | cut -f1)
sed -e "s/@ORVALUNE_VERSION@/$ORVALUNE_VERSION/" -e "s/@ARCHITECTURE@/$architecture/" \
    -e "s/@ORVALUNE_MAINTAINER@/$ORVALUNE_MAINTAINER/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    -e "s/@DEPENDS@/$depends/" "$here/debian/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# Written beside its place and renamed over it when complete: an older package
# stays as it was when anything fails.
package=$out/orvalune_${ORVALUNE_VERSION}_${architecture}.deb
partial=$(mktemp "$out/.orvalune.deb.XXXXXX")
trap 'rm -rf "$work" "$partial"' EXIT
dpkg-deb --root-owner-group -Zxz --build "$root" "$partial" >/dev/null
chmod 0644 "$partial"
mv -f "$partial" "$package"
echo "$package"

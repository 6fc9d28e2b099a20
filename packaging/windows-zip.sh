#!/usr/bin/env bash
# Packs a Windows build into orvalune-VERSION-windows-ARCH.zip: one folder of that
# name with orvalune.exe, orvalune-song.exe, README.txt and LICENSE.txt (what
# `cmake --install` puts there). Prints the archive's path.
#
#   packaging/windows-zip.sh WINDOWS_BUILD_DIR ARCH OUT_DIR      (ARCH: x64 or x86)
#
# Needs zip; `make windows-zip` builds both architectures first.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: packaging/windows-zip.sh WINDOWS_BUILD_DIR x64|x86 OUT_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
arch=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)

# ORVALUNE_VERSION and the rest, written by CMake.
# shellcheck source=/dev/null
. "$build/packaging/package.env"
name=orvalune-$ORVALUNE_VERSION-windows-$arch

work=$(mktemp -d)
partial=$(mktemp --suffix=.zip "$out/.$name.XXXXXX")
trap 'rm -rf "$work" "$partial"' EXIT
cmake --install "$build" --prefix "$work/$name" >/dev/null
# Written beside its place and renamed over it when complete.
rm -f "$partial"
(cd "$work" && zip -q -9 -X -r "$partial" "$name")
chmod 0644 "$partial"
mv -f "$partial" "$out/$name.zip"
echo "$out/$name.zip"

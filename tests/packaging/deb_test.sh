#!/usr/bin/env bash
# The Debian package of this build (packaging/make-deb.sh), checked as a user meets
# it: its control data and file list, lintian, the menu entry, the metainfo and the
# man pages, and the three programs run from the package extracted into a
# temporary root.
#
#   tests/packaging/deb_test.sh BUILD_DIR VERSION
#
# Exit code 0 when every check passes, 1 when one fails, 77 (skipped, saying why)
# without dpkg-deb or dpkg-shlibdeps.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "$1" && pwd)
version=$2

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: needs $tool (scripts/deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}
# expect DESCRIPTION COMMAND...: the command must succeed.
expect() {
  if "${@:2}"; then pass "$1"; else fail "$1"; fi
}

deb=$(packaging/make-deb.sh "$build" "$work") || { echo "FAILED: packaging/make-deb.sh"; exit 1; }
expect "package name" test "$(basename "$deb")" = "orvalune_${version}_$(dpkg --print-architecture).deb"
ls -l "$deb"

# Control data: the dependencies come from the linked libraries.
dpkg-deb -I "$deb"
expect "Package field" test "$(dpkg-deb -f "$deb" Package)" = orvalune
expect "Version field" test "$(dpkg-deb -f "$deb" Version)" = "$version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libgtk-3-0 libpng16-16 libegl1 libfreetype6 libfontconfig1 libgl1; do
  expect "depends on $library" grep -q "\\b$library\\b" <<<"$depends"
done
expect "has a description" test -n "$(dpkg-deb -f "$deb" Description)"

# The file list, exactly; the programs executable, everything owned by root.
expected=(
  usr/bin/orvalune usr/bin/orvalune-capture usr/bin/orvalune-song
  usr/share/applications/org.orvalune.Orvalune.desktop
  usr/share/doc/orvalune/changelog.gz usr/share/doc/orvalune/copyright
  usr/share/man/man1/orvalune-capture.1.gz usr/share/man/man1/orvalune-song.1.gz
  usr/share/man/man6/orvalune.6.gz
  usr/share/metainfo/org.orvalune.Orvalune.metainfo.xml
)
for size in 16 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/orvalune.png"); done
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | sort)
expect "file list" diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual")
expect "programs executable" test "$(grep -c '^-rwxr-xr-x root/root .* ./usr/bin/orvalune' <<<"$listing")" = 3
expect "everything owned by root" test -z "$(awk '$2 != "root/root"' <<<"$listing")"

# The programs, run from the extracted package.
root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
for program in orvalune orvalune-capture orvalune-song; do
  expect "$program --version" test "$("$bin/$program" --version)" = "$program $version"
  expect "$program --help names the version" grep -q "^$program $version" <("$bin/$program" --help)
done
expect "orvalune-song info" grep -q '^length:' <("$bin/orvalune-song" info)
"$bin/orvalune-song" render "$work/two.wav" --seconds 2 2>/dev/null
# 44-byte header and 2 s of 44100 Hz 16-bit stereo.
expect "orvalune-song render --seconds 2" test "$(stat -c %s "$work/two.wav" 2>/dev/null)" = $((44 + 2 * 44100 * 4))
"$bin/orvalune-capture" --size 160x120 --at 4 --out "$work/frames" 2>/dev/null
# PNG width and height, from its header.
expect "orvalune-capture --size 160x120 --at 4" \
  test "$(od -An -tx1 -j16 -N8 "$work/frames/frame_004.000.png" 2>/dev/null | tr -d ' \n')" = 000000a000000078

# The desktop's view: the menu entry, the metainfo, the man pages.
share=$root/usr/share
if command -v desktop-file-validate >/dev/null; then
  expect "desktop-file-validate" desktop-file-validate "$share/applications/org.orvalune.Orvalune.desktop"
else
  echo "not checked: desktop-file-validate is missing"
fi
if command -v appstreamcli >/dev/null; then
  expect "appstreamcli validate" appstreamcli validate --no-net "$share/metainfo/org.orvalune.Orvalune.metainfo.xml"
else
  echo "not checked: appstreamcli is missing"
fi
if command -v man >/dev/null; then
  for page in "$share"/man/man*/*.gz; do
    warnings=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
    expect "man -l $(basename "$page") without a warning" test -z "$warnings"
    [ -z "$warnings" ] || echo "$warnings"
  done
else
  echo "not checked: man is missing"
fi

if command -v lintian >/dev/null; then
  echo "lintian:"
  lintian --fail-on error "$deb"
  expect "lintian reports no error" test $? -eq 0
else
  echo "not checked: lintian is missing"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]

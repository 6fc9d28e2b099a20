#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Orvalune need.
# Safe to run again: it only installs what is missing. Runs apt-get as root, or through sudo.
#
#   scripts/deps.sh           the Linux build and its tests
#   scripts/deps.sh windows   also the Windows cross builds (mingw-w64 for x64 and x86),
#                             the icon tool and zip for them, and 64-bit Wine, which
#                             runs the Windows programs in the tests
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # the style check (make format-check): the version the style is checked with
  clang-format-14
  libgtest-dev libgmock-dev libbenchmark-dev
  # graphics: GL, EGL (headless), Mesa's software rasteriser
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglu1-mesa-dev
  # desktop: window, sound, the Preferences dialog
  libsdl2-dev libgtk-3-dev
  # fonts for the bitmap text
  libfontconfig-dev libfreetype-dev fontconfig fonts-dejavu-core fonts-liberation fonts-liberation2 fonts-freefont-ttf
  # picture and sound files
  libpng-dev ffmpeg sox
  # desktop smoke test
  xvfb xauth xdotool
  # the Debian package (make deb) and its checks: dependencies from the linked
  # libraries, lintian, the menu entry, the metainfo, the man pages
  dpkg-dev lintian desktop-file-utils appstream man-db
)
case "${1:-}" in
  "") ;;
  windows)
    # Cross compilers for x64 and x86; the posix thread model gives them std::thread.
    # 64-bit Wine only: 32-bit Wine (wine32 of the i386 architecture) installs, but
    # kernels without 32-bit program support refuse to start it (exec format error),
    # so the x86 programs are checked, not run.
    packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix icoutils zip unzip wine wine64 fonts-wine) ;;
  *) echo "usage: scripts/deps.sh [windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

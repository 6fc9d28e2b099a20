#!/usr/bin/env bash
# Draws Orvalune's icon from its own film: the walking pylon against the morning sky
# at 200 s, captured at 1280x960 (drawn twice as large and averaged down), cropped
# to a square around the pylon and scaled to every size into packaging/icons/. The
# lattice's lines are thickened before the smaller sizes are averaged down, more the
# smaller the icon, so the pylon still shows at 16x16. Run it again when the film's
# look changes; the PNGs are kept in the repository.
#
#   packaging/draw-icons.sh [BUILD_DIR]      (default build/; needs ffmpeg)
set -euo pipefail
cd "$(dirname "$0")"
capture=$(cd "${1:-../build}" && pwd)/orvalune-capture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$capture" --size 1280x960 --supersample 2 --at 200 --out "$work" >/dev/null
for size in 16 24 32 48 64 128 256; do
  filter="crop=512:512:416:211"
  for _ in $(seq $(((512 / size + 1) / 3))); do filter="$filter,dilation"; done
  ffmpeg -v error -y -i "$work/frame_200.000.png" -vf "$filter,scale=$size:$size:flags=area" \
    -pix_fmt rgb24 "icons/orvalune-$size.png"
done

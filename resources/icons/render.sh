#!/usr/bin/env bash
# Renders murkglass.svg into the PNG sizes that are installed into the hicolor
# icon theme. The PNGs are committed; run this again after editing the SVG.
# Needs rsvg-convert (Debian: librsvg2-bin). ImageMagick's own SVG renderer is no
# substitute: it draws the gradients and the translucent glass as solid fills.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v rsvg-convert >/dev/null; then
    echo "render.sh: rsvg-convert not found (apt-get install librsvg2-bin)" >&2
    exit 1
fi
for size in 16 32 48 64 128 256; do
    out="murkglass-${size}.png"
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio murkglass.svg --output "$out"
    echo "$out"
done

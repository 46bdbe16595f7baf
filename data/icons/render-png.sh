#!/usr/bin/env bash
# Renders the PNG icons of the hicolor theme from its scalable SVG icons. The PNGs are
# committed; run this again after changing an SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for svg in scalable/*/*.svg; do
  context=$(basename "$(dirname "$svg")")
  name=$(basename "$svg" .svg)
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}/$context"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/$context/$name.png"
  done
done

#!/usr/bin/env bash
# Redraws the application icons under icons/ (ImageMagick and Python 3).
# icons/32x32.rgba is the raw 32 x 32 RGBA default window icon the build embeds.
set -euo pipefail
cd "$(dirname "$0")/../icons"
master="$(mktemp --suffix=.png)"
trap 'rm -f "$master"' EXIT
convert -size 512x512 xc:none -fill 'rgb(87,7,255)' -draw 'circle 256,256 256,16' \
  -fill white -draw 'polygon 160,176 352,176 352,224 280,224 280,384 232,384 232,224 160,224' "PNG32:$master"
convert "$master" -filter Lanczos -resize 32x32 PNG32:32x32.png
convert "$master" -filter Lanczos -resize 128x128 PNG32:128x128.png
convert "$master" -filter Lanczos -resize 256x256 PNG32:128x128@2x.png
convert "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
convert 32x32.png -depth 8 rgba:32x32.rgba
python3 - "$master" <<'PY'
import struct, sys
entries = b""
for kind, path in ((b"ic08", "128x128@2x.png"), (b"ic09", sys.argv[1])):
    data = open(path, "rb").read()
    entries += kind + struct.pack(">I", 8 + len(data)) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
PY

#!/bin/bash
# Draws the application's icons in icons/ from one drawing: the page's logo (ui/public/logo.png),
# a terracotta rounded square with a white "T" standing between two soft bars. The window icon,
# the tray icon (which is the window icon) and the page's brand then show the same mark.
#
#   scripts/make-icons.sh            rewrites icons/*.png, icons/icon.ico and icons/icon.icns
#
# Needs ImageMagick (convert) and python3. The drawing is made at 8 times the logo's 128-pixel
# grid and scaled down to each size, so small sizes stay smooth.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
icons="$root/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The logo's measures on its 128-pixel grid, scaled by 8.
brand="#d97757"                 # --accent of the page's light theme
soft="rgba(255,255,255,0.55)"   # the two bars, white over the brand colour
convert -size 1024x1024 xc:none \
  -fill "$brand" -draw "roundrectangle 32,32 991,991 192,192" \
  -fill white -draw "roundrectangle 240,240 783,359 60,60" \
  -fill white -draw "roundrectangle 456,240 575,791 60,60" \
  -fill "$soft" -draw "roundrectangle 240,688 407,791 52,52" \
  -fill "$soft" -draw "roundrectangle 624,688 783,791 52,52" \
  "$work/master.png"

size() {  # size, output file
  convert "$work/master.png" -filter Lanczos -resize "$1x$1" -strip \
    -depth 8 -define png:exclude-chunks=date,time "PNG32:$2"
}

size 32 "$icons/32x32.png"
size 128 "$icons/128x128.png"
size 256 "$icons/128x128@2x.png"

for px in 16 32 48 128; do size "$px" "$work/ico-$px.png"; done
convert "$work/ico-16.png" "$work/ico-32.png" "$work/ico-48.png" "$work/ico-128.png" \
  "$icons/icon.ico"

# ImageMagick cannot write the icns container; its layout is simple: "icns", the total length,
# then entries of a type, a length and a PNG each (ic11 = 16@2x, ic07 = 128, ic08 = 256,
# ic13 = 128@2x).
python3 - "$icons/icon.icns" "$icons/32x32.png" "$icons/128x128.png" "$icons/128x128@2x.png" <<'EOF'
import struct
import sys

out, png32, png128, png256 = sys.argv[1:]
entries = [(b"ic11", png32), (b"ic07", png128), (b"ic08", png256), (b"ic13", png256)]
body = b""
for kind, path in entries:
    with open(path, "rb") as image:
        data = image.read()
    body += kind + struct.pack(">I", len(data) + 8) + data
with open(out, "wb") as icns:
    icns.write(b"icns" + struct.pack(">I", len(body) + 8) + body)
EOF

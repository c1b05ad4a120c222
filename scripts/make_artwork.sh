#!/usr/bin/env bash
# Draws the repair program's artwork with ImageMagick: the application icon
# (a zipped archive with a plaster across it) at every size the desktop asks
# for, the 482x60 banner, and the 16 frames of the 48x48 animation (a lens
# circling the archive). The PNGs are committed; run this again after a
# change and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
art=src/repairui/art
icons=data/icons/hicolor
mkdir -p "$art/avi/101"
font=DejaVu-Sans
bold=DejaVu-Sans-Bold

# The icon at 256x256: a rounded archive, a zipper down its middle, a plaster.
icon256=$(mktemp --suffix=.png)
trap 'rm -f "$icon256"' EXIT
zipper=()
for y in $(seq 40 16 200); do
  zipper+=(-draw "rectangle 112,$y 127,$((y + 7))" -draw "rectangle 129,$((y + 8)) 144,$((y + 15))")
done
convert -size 256x256 xc:none \
  -fill '#1f5f8b' -stroke '#123a57' -strokewidth 6 -draw "roundrectangle 28,16 228,240 28,28" \
  -stroke none -fill '#2f7fb5' -draw "roundrectangle 40,28 216,228 20,20" \
  -fill '#e8eef3' "${zipper[@]}" \
  -fill '#c9d6e0' -draw "roundrectangle 108,196 148,232 6,6" \
  -fill '#f2b36b' -stroke '#b87333' -strokewidth 4 \
  -draw "translate 128,128 rotate -35 roundrectangle -118,-30 118,30 26,26" \
  -stroke none -fill '#f7d3a6' -draw "translate 128,128 rotate -35 rectangle -34,-30 34,30" \
  -fill '#c98b4f' \
  -draw "translate 128,128 rotate -35 circle -16,-12 -13,-12" \
  -draw "translate 128,128 rotate -35 circle 16,-12 19,-12" \
  -draw "translate 128,128 rotate -35 circle -16,12 -13,12" \
  -draw "translate 128,128 rotate -35 circle 16,12 19,12" \
  -draw "translate 128,128 rotate -35 circle 0,0 3,0" \
  "$icon256"

for n in 16 32 48 64 128 256; do
  mkdir -p "$icons/${n}x${n}/apps"
  convert "$icon256" -resize "${n}x${n}" -strip "$icons/${n}x${n}/apps/tovik.png"
done
cp "$icons/256x256/apps/tovik.png" "$art/icon.png"

# The banner: the icon and the program's name on a blue gradient.
convert -size 482x60 gradient:'#123a57'-'#2f7fb5' -rotate 0 \
  \( "$icon256" -resize 48x48 \) -geometry +10+6 -composite \
  -font "$bold" -pointsize 24 -fill white -annotate +70+30 'Kelvane' \
  -font "$font" -pointsize 12 -fill '#dbe7f0' -annotate +71+49 'Repairs damaged ZIP archives and self-extracting files' \
  -strip "$art/banner.png"

# The animation: a lens circling a small archive, one frame every 22.5 degrees.
for i in $(seq 0 15); do
  # The lens's centre, and its handle pointing away from the archive's middle.
  read -r cx cy hx hy ex ey rx < <(python3 -c "
import math
a = math.radians($i * 22.5) - math.pi / 2
cx, cy = 24 + 11 * math.cos(a), 24 + 11 * math.sin(a)
print(*(round(v, 1) for v in (cx, cy, cx + 5 * math.cos(a), cy + 5 * math.sin(a),
                              cx + 11 * math.cos(a), cy + 11 * math.sin(a), cx + 7)))")
  convert -size 48x48 xc:none \
    -fill '#2f7fb5' -stroke '#123a57' -strokewidth 1.5 -draw "roundrectangle 12,6 36,42 4,4" \
    -stroke none -fill '#e8eef3' \
    -draw "rectangle 22,10 24,12" -draw "rectangle 24,14 26,16" -draw "rectangle 22,18 24,20" \
    -draw "rectangle 24,22 26,24" -draw "rectangle 22,26 24,28" -draw "rectangle 24,30 26,32" \
    -stroke '#5a3a1a' -strokewidth 3 -draw "line $hx,$hy $ex,$ey" \
    -fill '#fff6cc80' -stroke '#f2b36b' -strokewidth 2.5 -draw "circle $cx,$cy $rx,$cy" \
    -strip "$art/avi/101/$(printf %02d "$i").png"
done
echo "artwork written to $art and $icons"

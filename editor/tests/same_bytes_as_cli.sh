#!/usr/bin/env bash
# crazelhost /apply and the native crazel tool give the same pixels for the
# same file and parameter string: grey, RGB, RGBA, a rectangle, a resolution
# from the file, and a 300-ppi TIFF in each of the eight EXIF orientations
# (both turn it upright first), and baseline JPEGs, which the editor decodes
# with libjpeg's arithmetic as libvips does: a 300-ppi orientation-6 camera
# JPEG with 4:2:0 chroma, grey, and at an odd size one with restart markers
# and one with 4:2:2 chroma. A progressive JPEG goes to Wine's decoder, whose pixels are not
# libvips', so it is checked for what the editor decides itself: the
# upright size and the resolution it reads.
# Usage: same_bytes_as_cli.sh WINE_RUN CRAZELHOST_EXE CRAZEL_DLL CRAZEL_TOOL SAMPLE_PNG WORK_DIR
set -euo pipefail
wine_run=$1 host=$2 module=$3 tool=$4 sample=$5 work=$6
[ -x "$tool" ] || { echo "same_bytes_as_cli.sh: the native crazel $tool is not an executable file" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work"

convert "$sample" -colorspace Gray -depth 8 grey.png
cp "$sample" rgb.png
convert "$sample" -alpha set -channel A -fx 'i/w' +channel rgba.png
convert "$sample" -units PixelsPerInch -density 300 rgb300.png
orientations=(TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
for i in "${!orientations[@]}"; do
  convert "$sample" -units PixelsPerInch -density 300 -orient "${orientations[$i]}" "oriented-$((i + 1)).tif"
done
convert "$sample" -units PixelsPerInch -density 300 -sampling-factor 2x2 -quality 92 camera.jpg
python3 "$(dirname "$0")/with_orientation.py" camera.jpg 6 camera-6.jpg
convert "$sample" -colorspace Gray -quality 85 grey.jpg
vips crop "$sample" odd.png 3 5 201 137
vips jpegsave odd.png restarts.jpg --Q 80 --restart-interval 3 --subsample-mode on
convert odd.png -sampling-factor 2x1 -quality 80 odd-422.jpg
convert "$sample" -units PixelsPerInch -density 300 -interlace JPEG -quality 92 progressive.jpg
python3 "$(dirname "$0")/with_orientation.py" progressive.jpg 6 progressive-6.jpg

"$wine_run" "$host" /register "$module" >/dev/null

# The size and a digest of the pixels.
pixels() { echo "$(identify -format '%w x %h' "$1") $(convert "$1" -depth 8 rgba:- | md5sum | cut -d' ' -f1)"; }
failed=0
check() {  # NAME INPUT PARAMS [EXTRA OPTIONS: /rect X,Y,W,H and --rect X,Y,W,H]
  local name=$1 input=$2 params=$3 host_extra=${4:-} tool_extra=${5:-}
  # shellcheck disable=SC2086
  "$wine_run" "$host" /apply "$params" $host_extra "$input" "host-$name.png" >/dev/null
  # shellcheck disable=SC2086
  "$tool" -q --params "$params" $tool_extra "$input" "tool-$name.png"
  if [ "$(pixels "host-$name.png")" = "$(pixels "tool-$name.png")" ] &&
     [ "$(pixels "host-$name.png")" != "$(pixels "$input")" ]; then
    echo "same pixels: $name"
  else
    echo "DIFFERENT: $name"; failed=1
  fi
}
check grey grey.png "2 0.208 6 9 12345"
check rgb rgb.png "0 0.1 10 4 -77"
check rgba rgba.png "5 0.3 3 10 99"
check rect rgb.png "7 0.2 8 7 4242" "/rect 20,30,150,100" "--rect 20,30,150,100"
check resolution rgb300.png "4 0.05 6 9 5"
for orientation in 1 2 3 4 5 6 7 8; do
  check "orientation-$orientation" "oriented-$orientation.tif" "2 0.05 6 9 31"
done

check camera-jpeg camera-6.jpg "2 0.05 6 9 31"
check grey-jpeg grey.jpg "6 0.15 5 8 777"
check restarts-jpeg restarts.jpg "3 0.25 7 6 2024"
check odd-422-jpeg odd-422.jpg "1 0.12 9 3 55"

size() { identify -format '%w x %h' "$1"; }
"$wine_run" "$host" /apply "2 0.05 6 9 31" progressive-6.jpg host-progressive.png >/dev/null
"$wine_run" "$host" /apply "2 0.05 6 9 31" /resolution 300 progressive-6.jpg host-progressive-300.png >/dev/null
"$wine_run" "$host" /apply "2 0.05 6 9 31" /resolution 72 progressive-6.jpg host-progressive-72.png >/dev/null
"$tool" -q --params "2 0.05 6 9 31" progressive-6.jpg tool-progressive.png
if [ "$(size host-progressive.png)" = "$(size tool-progressive.png)" ] &&
   [ "$(size host-progressive.png)" != "$(size progressive.jpg)" ] &&
   [ "$(pixels host-progressive.png)" = "$(pixels host-progressive-300.png)" ] &&
   [ "$(pixels host-progressive.png)" != "$(pixels host-progressive-72.png)" ]; then
  echo "upright at 300 ppi: progressive JPEG"
else
  echo "DIFFERENT: progressive JPEG ($(size host-progressive.png) against $(size tool-progressive.png))"; failed=1
fi
exit $failed

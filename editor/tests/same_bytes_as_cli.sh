#!/usr/bin/env bash
# crazelhost /apply and the native crazel tool give the same pixels for the
# same file and parameter string: grey, RGB, RGBA, a rectangle, a resolution
# from the file, and a 300-ppi TIFF in each of the eight EXIF orientations
# (both turn it upright first), and baseline JPEGs, which the editor decodes
# with libjpeg's arithmetic as libvips does: a 300-ppi orientation-6 camera
# JPEG with 4:2:0 chroma, grey, and at an odd size one with restart markers
# and one with 4:2:2 chroma. Both decode JPEG with libjpeg-turbo, so also a
# progressive one at 300 ppi (orientation 6), an arithmetic-coded one, RGB
# component ids beside a JFIF block too short to count, quantisation tables
# of 32767 (where only libjpeg-turbo's SIMD arithmetic gives the tool's
# pixels), and the resolution and orientation variants of
# make_tag_files.py (SRATIONAL resolution, LONG unit, two JFIF blocks, JFIF
# or EXIF after the frame header, ...).
# Adobe CMYK, which the tool keeps as CMYK, is compared as the editor reads
# it against libvips' decoding of it in a TIFF. JPEGs that libjpeg reads
# only with a warning (cut short, entropy data damaged, bytes before a
# marker) are refused by both.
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
convert "$sample" sample.ppm
cjpeg -arithmetic -quality 85 sample.ppm >arithmetic.jpg
# RGB ids (cjpeg -rgb writes no JFIF block) with a 12-byte JFIF block put in.
cjpeg -rgb -quality 90 sample.ppm >rgb-ids.jpg
python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(d[:2]+b"\xff\xe0\x00\x0cJFIF\x00\x01\x01\x01\x00\x48"+d[2:])' \
  rgb-ids.jpg rgb-ids-short-jfif.jpg
printf '%s\n' "$(for i in $(seq 64); do printf '32767 '; done)" >extreme-tables.txt
cjpeg -qtables extreme-tables.txt -quality 50 sample.ppm >extreme-tables.jpg
python3 "$(dirname "$0")/../../imagetags/tests/make_tag_files.py" tags "$(command -v cjpeg)"
convert "$sample" -colorspace CMYK -quality 90 cmyk.jpg
vips copy cmyk.jpg cmyk-by-libvips.tif
size=$(stat -c %s camera.jpg)
head -c $((size * 2 / 3)) camera.jpg >cut-short.jpg
# Bytes in the middle of the entropy data changed: libjpeg's warnings, no error.
python3 -c 'import sys; d=bytearray(open(sys.argv[1],"rb").read()); n=len(d)
for i in range(n // 2, n // 2 + 40, 4): d[i] = 0x5a
open(sys.argv[2],"wb").write(d)' camera.jpg damaged-data.jpg

"$wine_run" "$host" /register "$module" >/dev/null

# The size and a digest of the pixels.
pixels() { echo "$(identify -format '%w x %h' "$1") $(convert "$1" -depth 8 rgba:- | md5sum | cut -d' ' -f1)"; }
failed=0
check() {  # NAME INPUT PARAMS [EXTRA OPTIONS: /rect X,Y,W,H and --rect X,Y,W,H]
  local name=$1 input=$2 params=$3 host_extra=${4:-} tool_extra=${5:-} out=png
  # shellcheck disable=SC2086
  "$wine_run" "$host" /apply "$params" $host_extra "$input" "host-$name.$out" >/dev/null
  # shellcheck disable=SC2086
  "$tool" -q --scale 1 --params "$params" $tool_extra "$input" "tool-$name.$out"
  if [ "$(pixels "host-$name.$out")" = "$(pixels "tool-$name.$out")" ] &&
     [ "$(pixels "host-$name.$out")" != "$(pixels "$input")" ]; then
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

# The editor's PNG carries its recipe: the tool makes the same image from the file alone.
for name in rgb resolution; do
  input=rgb.png; [ "$name" = resolution ] && input=rgb300.png
  "$tool" -q --params-from "host-$name.png" "$input" "tool-from-recipe-$name.png"
  if [ "$(pixels "host-$name.png")" = "$(pixels "tool-from-recipe-$name.png")" ]; then
    echo "same pixels from the editor's recipe: $name"
  else
    echo "DIFFERENT: the tool from the editor's recipe, $name"; failed=1
  fi
done

check camera-jpeg camera-6.jpg "2 0.05 6 9 31"
check grey-jpeg grey.jpg "6 0.15 5 8 777"
check restarts-jpeg restarts.jpg "3 0.25 7 6 2024"
check odd-422-jpeg odd-422.jpg "1 0.12 9 3 55"

check progressive-jpeg progressive-6.jpg "2 0.05 6 9 31"
check arithmetic-jpeg arithmetic.jpg "4 0.1 6 9 8"
check rgb-ids-short-jfif rgb-ids-short-jfif.jpg "0 0.1 10 4 -77"
check extreme-tables extreme-tables.jpg "5 0.2 6 9 3"
# The spacing in inches, so that each file's resolution shows in the pixels.
for name in jfif-two jfif-after-frame jfif-short jfif-before-and-after-frame exif-x-srational exif-unit-long \
  exif-unit-long-le exif-x-long exif-two exif-after-frame exif-before-jfif exif-unit-4 exif-zero-denominator \
  orientation-long orientation-8 progressive-after-scan; do
  check "tags-$name" "tags/jpeg-$name.jpg" "3 0.02 6 9 4"
done

"$wine_run" "$host" /apply "1 0.1 6 9 11" cmyk.jpg host-cmyk.png >/dev/null
"$wine_run" "$host" /apply "1 0.1 6 9 11" cmyk-by-libvips.tif host-cmyk-by-libvips.png >/dev/null
if [ "$(pixels host-cmyk.png)" = "$(pixels host-cmyk-by-libvips.png)" ]; then
  echo "same pixels: Adobe CMYK JPEG as libvips decodes it"
else
  echo "DIFFERENT: Adobe CMYK JPEG against libvips' decoding"; failed=1
fi

refused() {  # NAME INPUT
  local host_status=0 tool_status=0
  "$wine_run" "$host" /apply "2 0.05 6 9 31" "$2" "host-$1.png" >/dev/null 2>&1 || host_status=$?
  "$tool" -q --scale 1 --params "2 0.05 6 9 31" "$2" "tool-$1.png" 2>/dev/null || tool_status=$?
  if [ "$host_status" -ne 0 ] && [ "$tool_status" -ne 0 ] && [ ! -e "host-$1.png" ]; then
    echo "refused by both: $1"
  else
    echo "DIFFERENT: $1 (editor $host_status, tool $tool_status)"; failed=1
  fi
}
refused cut-short cut-short.jpg
refused damaged-data damaged-data.jpg
refused bytes-before-marker tags/jpeg-exif-garbage-before-marker.jpg
exit $failed

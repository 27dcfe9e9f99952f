#!/usr/bin/env bash
# crazelhost /apply and the native crazel tool give the same pixels for the
# same PNG and parameter string: grey, RGB, RGBA, a rectangle, a resolution
# from the file.
# Usage: same_bytes_as_cli.sh WINE_RUN CRAZELHOST_EXE CRAZEL_DLL CRAZEL_TOOL SAMPLE_PNG WORK_DIR
set -euo pipefail
wine_run=$1 host=$2 module=$3 tool=$4 sample=$5 work=$6
rm -rf "$work" && mkdir -p "$work" && cd "$work"

convert "$sample" -colorspace Gray -depth 8 grey.png
cp "$sample" rgb.png
convert "$sample" -alpha set -channel A -fx 'i/w' +channel rgba.png
convert "$sample" -units PixelsPerInch -density 300 rgb300.png

"$wine_run" "$host" /register "$module" >/dev/null

pixels() { convert "$1" -depth 8 rgba:- | md5sum | cut -d' ' -f1; }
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
exit $failed

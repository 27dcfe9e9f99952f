#!/usr/bin/env bash
# crazelhost /apply under faults a Windows test program cannot make:
#   disk       a full disk (a small tmpfs, mounted here, so it needs root):
#              for every output format the run exits 1 and an existing
#              output stays byte for byte as it was, with no file left over;
#   interrupt  Ctrl-C (SIGINT) while loading, running and saving: exit 3,
#              nothing written, an existing output unchanged.
# Usage: scripted_faults.sh disk|interrupt WINE_RUN CRAZELHOST_EXE CRAZEL_DLL SAMPLE_PNG WORK_DIR
# Exits 77 (skipped) when the tmpfs cannot be mounted.
set -uo pipefail
mode=$1 wine_run=$2 host=$3 module=$4 sample=$5 work=$6
# wine-run starts a display of its own when there is none, with a process
# in between that would take the interrupts: give the whole script one.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
umount "$work/disk" 2>/dev/null  # left mounted by a run that was killed
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$wine_run" "$host" /register "$module" >/dev/null || { echo "FAIL: /register"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The names in a folder, one line, sorted.
names() { (cd "$1" && ls -A | sort | tr '\n' ' '); }

full_disk() {
  mkdir -p disk
  if ! mount -t tmpfs -o size=2m tmpfs disk 2>/dev/null; then
    echo "SKIP: cannot mount a tmpfs here (needs root); the full-disk runs were not made"
    exit 77
  fi
  trap 'umount "$work/disk" 2>/dev/null' EXIT
  for format in tif png bmp jpg; do
    out=disk/out.$format
    "$wine_run" "$host" /apply "2 0.208 6 9 1" "$sample" "$out" >/dev/null 2>&1 ||
      { fail "$format: the first run did not write $out"; continue; }
    cp "$out" "kept.$format"
    # Room left for about half a result: the encoder's first writes succeed.
    dd if=/dev/zero of=disk/filler bs=4096 >/dev/null 2>&1
    truncate -s -$(($(stat -c %s "$out") / 2)) disk/filler
    "$wine_run" "$host" /apply "3 0.208 6 9 2" "$sample" "$out" >stdout.txt 2>stderr.txt
    status=$?
    [ "$status" -eq 1 ] || fail "$format: exit $status on a full disk, not 1 ($(cat stdout.txt stderr.txt))"
    grep -q "no space left on the device" stderr.txt || fail "$format: message: $(cat stderr.txt)"
    cmp -s "$out" "kept.$format" || fail "$format: the existing output changed"
    [ "$(names disk)" = "filler out.$format " ] || fail "$format: left in the folder: $(names disk)"
    rm -f disk/filler "$out"
    echo "full disk, $format: exit $status"
  done
}

# Waits until the process has mapped a file whose name has WORD (or has
# ended); with "gone", until it mapped it and let it go again.
wait_for_mapping() {
  local pid=$1 word=$2 gone=${3:-} seen=0
  for _ in $(seq 1 3000); do
    [ -r "/proc/$pid/maps" ] || return 1
    if grep -qi "$word" "/proc/$pid/maps" 2>/dev/null; then
      seen=1
      [ -z "$gone" ] && return 0
    elif [ "$seen" -eq 1 ]; then
      return 0
    fi
    sleep 0.01
  done
  return 1
}

interrupt() {
  # Large enough that loading and saving take a while under Wine.
  convert "$sample" -resize '4000x3000!' -attenuate 0.3 +noise Uniform big.png || { echo "FAIL: convert"; exit 1; }
  mkdir -p out
  "$wine_run" "$host" /apply "2 0.208 6 9 1" big.png out/kept.png >/dev/null 2>&1 || { echo "FAIL: first run"; exit 1; }
  cp out/kept.png kept.png
  # The phase is told by the libraries mapped: the imaging component is loaded
  # to read the input, the module only while the effect runs.
  for phase in loading running saving; do
    "$wine_run" "$host" /apply "5 0.208 6 9 2" big.png out/kept.png >stdout.txt 2>stderr.txt &
    pid=$!
    case $phase in
      loading) wait_for_mapping "$pid" windowscodecs ;;
      running) wait_for_mapping "$pid" crazel.dll ;;
      saving) wait_for_mapping "$pid" crazel.dll gone ;;
    esac
    reached=$?
    kill -INT "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$reached" -ne 0 ]; then
      fail "$phase: the run never got there (exit $status)"
      continue
    fi
    [ "$status" -eq 3 ] || fail "$phase: exit $status, not 3 ($(cat stdout.txt stderr.txt))"
    grep -q "stopped" stderr.txt || fail "$phase: message: $(cat stderr.txt)"
    cmp -s out/kept.png kept.png || fail "$phase: the existing output changed"
    [ "$(names out)" = "kept.png " ] || fail "$phase: left in the folder: $(names out)"
    echo "Ctrl-C while $phase: exit $status"
  done
}

case $mode in
  disk) full_disk ;;
  interrupt) interrupt ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]

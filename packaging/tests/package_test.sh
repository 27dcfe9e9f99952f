#!/usr/bin/env bash
# The Debian package as a user gets it: cpack -G DEB of the build, unpacked
# into a temporary root with dpkg-deb -x, and everything run from there: the
# tool, its man page, its bash completion and the GEGL operation.
#   package_test.sh BUILD WORK SOURCE GEGL-SYSTEM-FOLDER [GEGL-TOOL]
set -euo pipefail
build=$1 work=$2 source=$3 gegl_system=$4 gegl=${5:-}

fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

# The package, made apart from any the user makes in the build tree.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Its dependencies come from the libraries the binaries link.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libvips42 libgegl-0.4-0 libglib2.0-0; do
  grep -qE "(^|, )$library" <<<"$depends" || fail "Depends names no $library"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
plugins=${gegl_system#/usr/}
for file in usr/bin/crazel usr/share/man/man1/crazel.1 usr/share/bash-completion/completions/crazel \
  "usr/$plugins/crazel.so" usr/share/doc/crazel/copyright; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done
[ -x "$root/usr/bin/crazel" ] || fail "/usr/bin/crazel is not executable"

# The tool from the package makes the build's image, byte for byte.
tool=$root/usr/bin/crazel
"$tool" --version | grep -q "^crazel " || fail "crazel --version"
"$tool" -q --params "2 0.250 6 9 7" "$source/samples/coffee.png" "$work/packaged.png"
"$build/bin/crazel" -q --params "2 0.250 6 9 7" "$source/samples/coffee.png" "$work/built.png"
cmp "$work/packaged.png" "$work/built.png" || fail "the packaged crazel's image is not the build's"

# The man page is the tool's own.
grep -q '^\.TH CRAZEL 1' "$root/usr/share/man/man1/crazel.1" || fail "crazel.1 is not a man page"
grep -q 'spacing' "$root/usr/share/man/man1/crazel.1" || fail "crazel.1 names no --spacing"

# The completion, sourced in bash as bash-completion does: an option, a
# direction and a format.
complete_words() {
  bash --norc --noprofile -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
    _crazel; echo "${COMPREPLY[*]}"' complete "$root/usr/share/bash-completion/completions/crazel" "$@"
}
[ "$(complete_words crazel --spa)" = "--spacing" ] || fail "crazel --spa completes to '$(complete_words crazel --spa)'"
[ "$(complete_words crazel --direction s)" = "sw s se" ] || fail "--direction s completes to '$(complete_words crazel --direction s)'"
[ "$(complete_words crazel --format = we)" = "webp" ] || fail "--format=we completes to '$(complete_words crazel --format = we)'"
bash --norc --noprofile -c 'source "$1"; complete -p crazel' complete \
  "$root/usr/share/bash-completion/completions/crazel" | grep -q -- "-F _crazel" || fail "no completion for crazel"

# The GEGL operation from the package, found through GEGL_PATH (which takes
# the place of GEGL's own folders, so they follow): the gegl tool's tests,
# against the packaged tool.
if [ -n "$gegl" ]; then
  export GEGL_PATH=$root/usr/$plugins:$gegl_system
  "$gegl" --exists crazel:crazel || fail "gegl finds no crazel:crazel in the package"
  python3 "$source/gegl/tests/gegl_tool_tests.py" --gegl "$gegl" --crazel "$tool" --work "$work/gegl" ||
    fail "the gegl tool's tests with the packaged operation"
else
  fail "no gegl tool to run the packaged operation (scripts/setup installs it)"
fi
rm -rf "$work"
echo "package tests passed"

#!/usr/bin/env bash
# check_examples.sh BUILD_DIR EXAMPLES_DIR CMAKE CXX PNG_PROBE [CXXFLAGS]
#
# Installs the build into a scratch prefix and uses it as a newcomer would:
# 1. builds the examples through find_package(zox) and through pkg-config, and
#    the headless one from the README's CMake block; runs each headless one on the installed sample and checks its frame (the
#    house, textured and lit, on a sky), and runs a window one for a few frames
#    under Xvfb;
# 2. runs the installed zox from a folder of its own on the installed sample,
#    once without a file and once by the sample's path, and checks the frames;
#    no zox_*_log.txt is left in that folder or in the install.
set -euo pipefail
build=$1 examples=$2 cmake=$3 cxx=$4 probe=$5 flags=${6:-}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_examples: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
sample=$prefix/share/zox/sample
for f in scene.xml models/house.3ds Data/brick.tga Data/terrain.tga; do
  [ -f "$sample/$f" ] || fail "the install has no share/zox/sample/$f"
done
libdir=$(dirname "$(find "$prefix" -name 'libzox.so' | head -1)")
pcdir=$(dirname "$(find "$prefix" -name zox.pc | head -1)")
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# The library would log into the working folder (an empty ZOX_LOG_DIR is none).
export ZOX_LOG_DIR=

# check_frame FILE MAX_DARK MIN_BACKGROUND MAX_BACKGROUND MIN_COLOURS (percentages, a count)
check_frame() {
  local line dark bg colours
  line=$("$probe" "$1") || fail "$1 is not a PNG"
  dark=$(sed -n 's/.* dark=\([0-9]*\)%.*/\1/p' <<<"$line")
  bg=$(sed -n 's/.* background=\([0-9]*\)%.*/\1/p' <<<"$line")
  colours=$(sed -n 's/.* colours=\([0-9]*\)$/\1/p' <<<"$line")
  if [ "$dark" -gt "$2" ] || [ "$bg" -lt "$3" ] || [ "$bg" -gt "$4" ] || [ "$colours" -lt "$5" ]; then
    fail "$1: $line (wanted dark <= $2%, background $3..$4%, colours >= $5)"
  fi
}

# 1. The examples, built the two ways an application would, and the README's
#    CMake block.
"$cmake" -S "$examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
# The README's CMake block as a newcomer uses it: after cmake_minimum_required
# and project, in a folder holding headless.cpp.
mkdir -p "$work/readme-src"
cp "$examples/headless.cpp" "$work/readme-src/"
{
  echo 'cmake_minimum_required(VERSION 3.25)'
  echo 'project(newcomer LANGUAGES CXX)'
  sed -n '/^```cmake$/,/^```$/{/^```/d;p}' "$examples/../README.md"
} >"$work/readme-src/CMakeLists.txt"
"$cmake" -S "$work/readme-src" -B "$work/readme-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >/dev/null || fail "the README's CMake block does not configure"
"$cmake" --build "$work/readme-build" >/dev/null || fail "the README's CMake block does not build"
mkdir -p "$work/pc-build"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $flags "$examples/headless.cpp" -o "$work/pc-build/example_headless" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs zox egl libpng)
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $flags "$examples/window.cpp" -o "$work/pc-build/example_window" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs zox) $(fltk-config --use-gl --cxxflags --ldflags)

for how in cmake-build pc-build readme-build; do
  mkdir -p "$work/run-$how"
  out=$(cd "$work/run-$how" && "$work/$how/example_headless" "$sample" house.png) ||
    fail "the headless example ($how) failed"
  grep -qxF "brick.tga read from $sample/Data/brick.tga" <<<"$out" || fail "no brick texture ($how): $out"
  # The house covers part of the sky, lit and textured.
  check_frame "$work/run-$how/house.png" 4 50 95 1000
done

# The window example for three frames on an X server of its own.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 300); do grep -q '^[0-9]' "$work/display" 2>/dev/null && break; sleep 0.1; done
display=:$(head -1 "$work/display")
[ "$display" != ":" ] || fail "Xvfb gave no display"
for how in cmake-build pc-build; do
  (cd "$work/run-$how" && DISPLAY=$display timeout 120 "$work/$how/example_window" "$sample" 3) ||
    fail "the window example ($how) failed"
done
# A sample that is not there: the window closes and says why.
why=$(cd "$work/run-cmake-build" && DISPLAY=$display timeout 120 "$work/cmake-build/example_window" "$work/none" 3 2>&1 >/dev/null) &&
  fail "the window example succeeded without a sample"
grep -qF "can't open 3ds file $work/none/models/house.3ds" <<<"$why" || fail "the window example did not say why it failed: $why"

# 2. The installed zox on the installed sample, from elsewhere.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$prefix/bin/zox" view --frames 1 --size 160x120 2>/dev/null || fail "zox view (no file) failed"
"$prefix/bin/zox" view "$sample/scene.xml" --frames 1 --size 160x120 --out by-path 2>/dev/null ||
  fail "zox view $sample/scene.xml failed"
check_frame out/frame_0001.png 4 0 100 1000
check_frame by-path/frame_0001.png 4 0 100 1000
logs=$(find "$work/elsewhere" "$prefix" -name 'zox_*_log.txt')
[ -z "$logs" ] || fail "zox left log files: $logs"
echo "the examples build and run from the install both ways; zox views the installed sample from anywhere"

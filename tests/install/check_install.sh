#!/usr/bin/env bash
# check_install.sh BUILD_DIR CONSUMER_DIR CMAKE CXX VERSION [CXXFLAGS]
# VERSION is the project's, from CMake: zox.h and zox --version must say it.
set -euo pipefail
build=$1 consumer=$2 cmake=$3 cxx=$4 version=$5 flags=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/zox.h"
test -f "$prefix/include/zox/math.h"

# 1. CMake package: find_package(zox) gives zox::zox.
"$cmake" -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libzox.so' | head -1)")
expected="consumer: 5 $version $version glu"
(cd "$work" && LD_LIBRARY_PATH="$libdir" "$work/cmake-build/consumer") | grep -qxF "$expected"

# 2. pkg-config: the .pc file finds its prefix from where it lies.
pcdir=$(dirname "$(find "$prefix" -name zox.pc | head -1)")
pc_flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs zox)
# shellcheck disable=SC2086
"$cxx" -std=c++17 $flags "$consumer/consumer.cpp" -o "$work/pc-consumer" $pc_flags
(cd "$work" && LD_LIBRARY_PATH="$libdir" "$work/pc-consumer") | grep -qxF "$expected"
# Every installed header compiles on its own (camera.h, which needs only the
# math, among them).
test -f "$prefix/include/zox/camera.h"
pc_cflags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags zox)
for h in "$prefix"/include/zox/*.h; do
  # shellcheck disable=SC2086
  echo "#include <zox/${h##*/}>" | "$cxx" -std=c++17 $flags -fsyntax-only -x c++ - $pc_cflags
done
# An application that took the camera from scene.h finds it there still.
# shellcheck disable=SC2086
printf '#include <zox/scene.h>\nzox_camera camera;\n' |
  "$cxx" -std=c++17 $flags -fsyntax-only -x c++ - $pc_cflags

# 3. The installed program (when the build has it) says the same version.
if [ -e "$prefix/bin/zox" ]; then
  [ "$("$prefix/bin/zox" --version)" = "zox $version" ]
fi
# 4. The installed library exports only what the installed headers declare.
"$(dirname "$0")/check_symbols.sh" "$libdir/libzox.so" "$prefix/include" >/dev/null
echo "install tree works through CMake and pkg-config"

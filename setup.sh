#!/usr/bin/env bash
# Sets up zox_lib on a Debian machine and runs one job:
#
#   ./setup.sh test              install what is missing, build, run the whole test suite
#   ./setup.sh test --sanitize   the same in a build with AddressSanitizer and UBSan
#   ./setup.sh build             install what is missing, build the library, zox, the tools and the examples
#   ./setup.sh view [ARGS...]    install, build, render the sample scene to PNG frames in out/
#   ./setup.sh deps              install what `test` needs, and stop
#
# build and view install only what building and running need (runtime_packages);
# test and deps add what the tests, the fuzz targets and the benchmarks use
# (test_packages, and the peer libraries each bench/*/packages lists). Packages are installed
# with apt-get only when missing (as root, or through sudo); with --no-install
# nothing is installed: the missing ones are named and the job goes on.
# Builds go to build/ (build-asan/ with --sanitize); ZOX_BUILD_DIR overrides.
# The plain build uses the system's c++ (gcc on Debian); the sanitizer build
# uses clang, so that a test run and a sanitizer run compile the code with both
# compilers (clang is installed for it when missing). ZOX_WERROR=ON in the
# environment makes warnings in the project's own code errors (CI sets it).
set -euo pipefail

cd "$(dirname "$0")"
here=$(pwd)

# What building the library, the zox program, the tools and the examples needs,
# and what they need to run (Mesa's software rasterizer, the HUD's font).
runtime_packages=(
  build-essential cmake pkg-config
  libgl-dev libgl1-mesa-dri libglu1-mesa-dev libegl-dev libegl-mesa0
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpugixml-dev libfltk1.3-dev libgif-dev libpng-dev libjpeg-dev
  libtinyobjloader-dev libtinygltf-dev nlohmann-json3-dev
)
# What the test suites, the fuzz targets and the format check add.
test_packages=(
  libgtest-dev libgmock-dev libx11-dev
  xvfb lib3ds-dev clang libclang-rt-14-dev libassimp-dev clang-format
)

# The benchmarks' peers, one package a line in each bench/*/packages (# comments).
bench_packages=(libbenchmark-dev python3)
for f in "$here"/bench/*/packages; do
  [ -f "$f" ] || continue
  while read -r p; do [ -n "$p" ] && [ "${p#\#}" = "$p" ] && bench_packages+=("$p"); done < "$f"
done

missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

install_missing() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  if [ ${#missing[@]} -eq 0 ]; then
    [ "$no_install" -eq 1 ] && echo "setup: every package needed is installed" >&2
    return 0
  fi
  if [ "$no_install" -eq 1 ]; then
    echo "setup: missing (not installed: --no-install): ${missing[*]}" >&2
    return 0
  fi
  echo "setup: installing ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
      echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

job=${1:-test}
shift || true
sanitize=0
no_install=0
rest=()
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=1 ;;
    --no-install) no_install=1 ;;
    *) rest+=("$a") ;;
  esac
done

# The sanitizer build's compiler and its sanitizer runtimes.
sanitize_packages=()
[ $sanitize -eq 1 ] && sanitize_packages=(clang libclang-rt-14-dev)

case "$job" in
  test|deps) install_missing "${runtime_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}" ${sanitize_packages[@]+"${sanitize_packages[@]}"}; tests=ON ;;
  build|view) install_missing "${runtime_packages[@]}" ${sanitize_packages[@]+"${sanitize_packages[@]}"}; tests=OFF ;;
  *) echo "usage: $0 test|build|view|deps [--sanitize] [--no-install] [viewer arguments]" >&2; exit 2 ;;
esac
[ "$job" = deps ] && exit 0

if [ $sanitize -eq 1 ]; then
  build=${ZOX_BUILD_DIR:-$here/build-asan}
  cmake_args=(-DZOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  # A build folder made by another compiler starts afresh: CMake keeps the
  # compiler of its first configure.
  if [ -f "$build/CMakeCache.txt" ] &&
     ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?clang++$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
else
  build=${ZOX_BUILD_DIR:-$here/build}
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$here" -B "$build" "${cmake_args[@]}" -DZOX_BUILD_TESTS=$tests -DZOX_WERROR="${ZOX_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"

case "$job" in
  build) ;;
  test)
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 ${rest[@]+"${rest[@]}"}
    ;;
  view)
    # The build puts the sample scene file beside the assets it makes for it.
    if [ ! -x "$build/apps/zox" ] || [ ! -f "$build/apps/sample/scene.xml" ]; then
      echo "setup: the viewer or its sample scene is not built" >&2; exit 1
    fi
    "$build/apps/zox" view "$build/apps/sample/scene.xml" --out "$here/out" ${rest[@]+"${rest[@]}"}
    ;;
esac

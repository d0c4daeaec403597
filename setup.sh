#!/usr/bin/env bash
# Sets up zox_lib on a Debian machine and runs one job:
#
#   ./setup.sh test              install what is missing, build, run the whole test suite
#   ./setup.sh test --sanitize   the same in a build with AddressSanitizer and UBSan
#   ./setup.sh build             install what is missing and build only
#   ./setup.sh view              install, build, render the sample scene to PNG frames in out/
#
# Packages are installed with apt-get only when missing (as root, or through sudo).
# Builds go to build/ (build-asan/ with --sanitize); ZOX_BUILD_DIR overrides.
set -euo pipefail

cd "$(dirname "$0")"
here=$(pwd)

# Every Debian package the library, its tests, tools, viewer and fuzz targets use.
packages=(
  build-essential cmake pkg-config
  libgl-dev libgl1-mesa-dri libglu1-mesa-dev libegl-dev libegl-mesa0
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpugixml-dev libfltk1.3-dev libgif-dev libpng-dev libjpeg-dev libx11-dev
  libgtest-dev libgmock-dev
  xvfb lib3ds-dev clang libclang-rt-14-dev
)

install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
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
rest=()
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=1 ;;
    *) rest+=("$a") ;;
  esac
done

install_missing "${packages[@]}"

if [ $sanitize -eq 1 ]; then
  build=${ZOX_BUILD_DIR:-$here/build-asan}
  cmake_args=(-DZOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
else
  build=${ZOX_BUILD_DIR:-$here/build}
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$here" -B "$build" "${cmake_args[@]}" >/dev/null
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
  *)
    echo "usage: $0 test|build|view [--sanitize]" >&2; exit 2 ;;
esac

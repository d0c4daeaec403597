#!/usr/bin/env bash
# check_symbols.sh LIBZOX: libzox must define no global symbol that libGL also
# defines (a data symbol named like a GL function would capture every caller's
# calls), and must export the interface's classes.
set -euo pipefail
lib=$1
gl=$(ldconfig -p | awk '/libGL\.so\.1 .*x86-64|libGL\.so\.1 / {print $NF; exit}')
[ -n "$gl" ] || { echo "libGL.so.1 not found" >&2; exit 1; }
common=$(comm -12 <(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u) \
                  <(nm -D --defined-only "$gl" | awk '{print $3}' | sort -u))
if [ -n "$common" ]; then
  echo "libzox defines symbols that libGL also defines:" >&2
  echo "$common" >&2
  exit 1
fi
exported=$(nm -D --defined-only -C "$lib")
for sym in zox_point::normalize zox_coordsys::get_matrix zox_logger::log_msg zox_gl::glActiveTexture \
           init_cpu clear_mdata SetUp_GL_ARB_multitexture GenNormalizationCubeMap; do
  grep -qF "$sym" <<<"$exported" || { echo "libzox does not export $sym" >&2; exit 1; }
done
echo "exports are clean"

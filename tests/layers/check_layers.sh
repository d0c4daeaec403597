#!/usr/bin/env bash
# check_layers.sh SOURCE_DIR: every subsystem includes only itself and the
# subsystems below it, public headers (zox/NAME.h) and internal ones
# ("NAME/file.h") alike, so that no two subsystems reach into each other.
# Bottom to top; the subsystems of one level include none of each other.
# text and cpu are leaves that nothing in the library includes.
set -euo pipefail
src=$1
levels=(math foundation textures import camera units "scene terrain text cpu")
declare -A rank
for i in "${!levels[@]}"; do
  for s in ${levels[$i]}; do rank[$s]=$i; done
done

# The subsystem a header belongs to, or nothing for a header of no subsystem
# (export.h, version.h, the system's).
owner() {
  case "$1" in
    zox/chunks_3ds.h) echo import ;;
    zox/*.h) local n=${1#zox/}; n=${n%.h}; [ -n "${rank[$n]+x}" ] && echo "$n" ;;
    */*) local d=${1%%/*}; [ -n "${rank[$d]+x}" ] && echo "$d" ;;
  esac
  return 0
}

bad=0
for s in "${!rank[@]}"; do
  files=("$src/include/zox/$s.h")
  [ "$s" = import ] && files+=("$src/include/zox/chunks_3ds.h")
  files+=("$src/$s"/*.cpp "$src/$s"/*.h)
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    while IFS= read -r inc; do
      t=$(owner "$inc")
      [ -n "$t" ] && [ "$t" != "$s" ] || continue
      if [ "${rank[$t]}" -ge "${rank[$s]}" ]; then
        echo "${f#"$src"/} ($s) includes $inc ($t), which is not below it" >&2
        bad=1
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/p' "$f")
  done
done
[ "$bad" -eq 0 ] || exit 1
order=$(printf ' < %s' "${levels[@]}")
echo "every subsystem includes only the ones below it: ${order# < }"

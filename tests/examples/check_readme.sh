#!/usr/bin/env bash
# check_readme.sh README EXAMPLES_DIR: every ```cpp and ```cmake block of the
# README is an excerpt of an example that the build compiles and the install
# test runs (examples/*.cpp, examples/CMakeLists.txt): whole lines, in order,
# exactly as they stand there. So the README shows no code that was not built.
set -euo pipefail
readme=$1 examples=$2

excerpt_of() {  # excerpt_of BLOCK FILE...: BLOCK's lines appear together in one FILE
  local block=$1 f
  shift
  for f in "$@"; do
    [[ $'\n'"$(cat "$f")"$'\n' == *$'\n'"$block"* ]] && return 0
  done
  return 1
}

blocks=0 bad=0 in=0 lang= block= start=0 n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  if [ $in -eq 0 ]; then
    case "$line" in
      '```cpp' | '```cmake') in=1 lang=${line#\`\`\`} block= start=$n ;;
    esac
  elif [ "$line" = '```' ]; then
    in=0 blocks=$((blocks + 1))
    if [ "$lang" = cpp ]; then files=("$examples"/*.cpp); else files=("$examples/CMakeLists.txt"); fi
    if ! excerpt_of "$block" "${files[@]}"; then
      echo "README.md:$start: this $lang block is not an excerpt of ${files[*]}" >&2
      bad=$((bad + 1))
    fi
  else
    block+=$line$'\n'
  fi
done <"$readme"
[ $blocks -gt 0 ] || { echo "README.md has no cpp or cmake block" >&2; exit 1; }
[ $bad -eq 0 ] || exit 1
echo "$blocks code blocks of the README are excerpts of the examples"

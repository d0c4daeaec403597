#!/usr/bin/env bash
# check_symbols.sh LIBZOX INCLUDE_DIR: libzox must define no global symbol that
# libGL also defines (a data symbol named like a GL function would capture every
# caller's calls), must export the interface's classes, and must export nothing
# else: the leading name of every exported symbol (its class, namespace or
# function) is a word of the public headers, or std or __gnu_cxx (the C++
# library's templates as the library instantiated them). AddressSanitizer's
# markers of exported globals (__odr_asan.NAME) are passed over.
set -euo pipefail
lib=$1 include=$2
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
           init_cpu clear_mdata SetUp_GL_ARB_multitexture GenNormalizationCubeMap zox_last_error; do
  grep -qF "$sym" <<<"$exported" || { echo "libzox does not export $sym" >&2; exit 1; }
done
# Leading names: drop the address and type, the "vtable for " kind of prefix, a
# template function's return type, then everything from the first (, < or ::.
# A template function's return type comes first ("long& std::vector<...>::
# emplace_back<...>(...)", "decltype (...) std::..."): a name whose part before
# its argument list has a word beginning "std::" or "__gnu_cxx::" is the C++
# library's. A std::nullptr_t return type reads "decltype(nullptr)" (clang's
# builds instantiate std::forward of it): it goes like any return type.
leading=$(nm -D --defined-only -C "$lib" | cut -d' ' -f3- |
  sed -E 's/^(vtable|typeinfo|typeinfo name|VTT|guard variable) for //; s/^non-virtual thunk to //' |
  sed -E 's/^decltype\(nullptr\)[&*]* //' |
  sed -E 's/^decltype .*/std/' |
  awk '{ head = $0; sub(/\(.*/, "", head); if (head ~ /(^| )(std|__gnu_cxx)::/) print "std"; else print $0 }' |
  sed -E 's/[(<].*$//; s/::.*$//' | sort -u)
bad=""
for name in $leading; do
  case "$name" in std|__gnu_cxx|_init|_fini|__odr_asan.*) continue ;; esac
  grep -rqw -- "$name" "$include" || bad+="$name "
done
if [ -n "$bad" ]; then
  echo "libzox exports names that its headers do not declare: $bad" >&2
  exit 1
fi
echo "exports are clean"

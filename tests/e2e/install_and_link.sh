#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds client programs against the
# installed copy only: every public header alone as C99 and as C++, a C program
# through pkg-config, and a CMake project through find_package(ZAN).
set -euo pipefail
build=$1
cc=$2
cxx=$3

prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
pcdir=$(dirname "$(find "$prefix" -name zan.pc | head -n 1)")
libdir=$(dirname "$pcdir")
echo "installed into $prefix (libraries in ${libdir#"$prefix"/})"

for header in "$prefix"/include/zan/*.h; do
  name=zan/$(basename "$header")
  printf '#include <%s>\nint zan_header_check;\n' "$name" >"$work/one.c"
  "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/one.c"
  "$cxx" -std=c++11 -pedantic -Wall -Wextra -Werror -fsyntax-only -x c++ -I"$prefix/include" "$work/one.c"
done
echo "every header compiles on its own as C99 and C++11"

cat >"$work/client.c" <<'C'
#include <stdio.h>
#include <zan/zan.h>

int main(void) {
  const ZAN_version *v = ZAN_Linked_Version();
  if (ZAN_Init(0) != 0) {
    printf("init failed: %s\n", ZAN_GetError());
    return 1;
  }
  ZAN_SetError("client error %d", 42);
  printf("ZAN %d.%d.%d running=%u error=%s\n", v->major, v->minor, v->patch, (unsigned)ZAN_WasInit(0),
         ZAN_GetError());
  ZAN_Quit();
  return 0;
}
C
export PKG_CONFIG_PATH="$pcdir"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/client" "$work/client.c" $(pkg-config --cflags --libs zan)
out=$(LD_LIBRARY_PATH="$libdir" "$work/client" 2>"$work/client.err")
echo "pkg-config client printed: $out"
[ "$out" = "ZAN 1.2.7 running=0 error=client error 42" ]
grep -qx '\[ZAN_Quit\] : Returning!' "$work/client.err"

mkdir -p "$work/cmake-client"
cp "$work/client.c" "$work/cmake-client/client.c"
cat >"$work/cmake-client/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(zan_client C)
find_package(ZAN 1.2 REQUIRED)
add_executable(client client.c)
target_link_libraries(client PRIVATE ZAN::zan)
CMAKE
cmake -S "$work/cmake-client" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >"$work/cmake.log"
cmake --build "$work/cmake-build" >>"$work/cmake.log"
out=$("$work/cmake-build/client" 2>/dev/null)
echo "find_package client printed: $out"
[ "$out" = "ZAN 1.2.7 running=0 error=client error 42" ]
echo "install checks passed"

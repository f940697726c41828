#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds client programs against the
# installed copy only: every public header alone as C99 and as C++, a C program
# through pkg-config (found at run time through an rpath to pkg-config's libdir),
# the same program linked with libzan.a through pkg-config --static, and CMake
# projects through find_package(ZAN) with ZAN::zan and ZAN::zan_static.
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
expected="ZAN 1.2.7 running=0 error=client error 42"
# The recipe of the README for a library outside the loader's search path.
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/client" "$work/client.c" $(pkg-config --cflags --libs zan) \
  -Wl,-rpath,"$(pkg-config --variable=libdir zan)"
out=$(env -u LD_LIBRARY_PATH "$work/client" 2>"$work/client.err")
echo "pkg-config client printed: $out"
[ "$out" = "$expected" ]
grep -qx '\[ZAN_Quit\] : Returning!' "$work/client.err"

# A static client: with libzan.so beside it the linker would take that, so the
# static link is asked for around -lzan only; the system libraries stay shared.
static_flags=$(pkg-config --static --libs zan | sed 's/-lzan\b/-Wl,-Bstatic -lzan -Wl,-Bdynamic/')
echo "pkg-config --static --libs zan: $(pkg-config --static --libs zan)"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Werror -o "$work/static-client" "$work/client.c" $(pkg-config --cflags zan) $static_flags
if readelf -d "$work/static-client" | grep -q 'libzan'; then
  echo "the static client still needs libzan.so:"
  readelf -d "$work/static-client" | grep NEEDED
  exit 1
fi
out=$(env -u LD_LIBRARY_PATH "$work/static-client" 2>/dev/null)
echo "static pkg-config client printed: $out"
[ "$out" = "$expected" ]

mkdir -p "$work/cmake-client"
cp "$work/client.c" "$work/cmake-client/client.c"
cat >"$work/cmake-client/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(zan_client C)
find_package(ZAN 1.2 REQUIRED)
add_executable(client client.c)
target_link_libraries(client PRIVATE ZAN::zan)
add_executable(static-client client.c)
target_link_libraries(static-client PRIVATE ZAN::zan_static)
CMAKE
if ! { cmake -S "$work/cmake-client" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" && cmake --build "$work/cmake-build"; } >"$work/cmake.log" 2>&1; then
  cat "$work/cmake.log"
  exit 1
fi
for client in client static-client; do
  out=$("$work/cmake-build/$client" 2>/dev/null)
  echo "find_package $client printed: $out"
  [ "$out" = "$expected" ]
done
if readelf -d "$work/cmake-build/static-client" | grep -q 'libzan'; then
  echo "ZAN::zan_static linked the shared library"
  exit 1
fi
echo "install checks passed"

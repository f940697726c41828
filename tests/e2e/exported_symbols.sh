#!/usr/bin/env bash
# The shared library exports the ZAN_ functions and nothing else, and names itself
# by its major version; the static library, when given, defines the same names
# and no others, so that a client's own names never meet the library's.
set -euo pipefail
lib=$1
archive=${2:-}

symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
count=$(printf '%s\n' "$symbols" | grep -c . || true)
others=$(printf '%s\n' "$symbols" | grep -v '^ZAN_' || true)
echo "exported symbols: $count"
if [ -n "$others" ]; then
  echo "symbols without the ZAN_ prefix:"
  printf '  %s\n' $others
  exit 1
fi
for required in ZAN_Init ZAN_Quit ZAN_GetError ZAN_SetError ZAN_Linked_Version ZAN_HasMMX ZAN_LoadObject \
  ZAN_OpenAudio ZAN_CloseAudio ZAN_BuildAudioCVT ZAN_MixAudio ZAN_CreateYUVOverlay ZAN_DisplayYUVOverlay \
  ZAN_CDNumDrives ZAN_CDName ZAN_CDOpen ZAN_CDStatus ZAN_CDPlayTracks ZAN_CDPlay ZAN_CDPause ZAN_CDResume \
  ZAN_CDStop ZAN_CDEject ZAN_CDClose; do
  printf '%s\n' "$symbols" | grep -qx "$required" || { echo "missing export: $required"; exit 1; }
done
# Internal helpers that share the prefix stay hidden.
for internal in ZAN_SetErrorCode ZAN_GetErrorBuffer ZAN_InstallParachute ZAN_Main_ExceptionHandler \
  ZAN_RunAudio ZAN_CalculateAudioSpec ZAN_CDStart ZAN_CDQuit ZAN_CDSetDriverForTesting; do
  if printf '%s\n' "$symbols" | grep -qx "$internal"; then echo "internal symbol exported: $internal"; exit 1; fi
done
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
echo "SONAME: $soname"
[ "$soname" = "libzan.so.1" ]

if [ -n "$archive" ]; then
  # Every defined global, weak and unique symbol counts: any of them can clash.
  static=$(nm -g --defined-only "$archive" | awk 'NF == 3 {print $3}' | sort -u)
  extra=$(comm -23 <(printf '%s\n' "$static") <(printf '%s\n' "$symbols" | sort -u))
  absent=$(comm -13 <(printf '%s\n' "$static") <(printf '%s\n' "$symbols" | sort -u))
  echo "static library globals: $(printf '%s\n' "$static" | grep -c .)"
  # shellcheck disable=SC2086 # one name a line
  if [ -n "$extra" ] || [ -n "$absent" ]; then
    echo "the static library's globals differ from the shared library's exports:"
    [ -z "$extra" ] || printf '  only in the archive: %s\n' $extra
    [ -z "$absent" ] || printf '  only in the shared library: %s\n' $absent
    exit 1
  fi
fi

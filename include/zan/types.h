/** @file
 * ZAN: fixed-width types, the export macro and the C linkage brackets that every
 * public header uses.
 *
 * Every public record uses these types for its stated widths. ZAN is built for
 * 64-bit Linux: record fields and arguments that hold an address are native
 * pointers (8 bytes), everything else keeps the width given here.
 */
#ifndef ZAN_TYPES_H
#define ZAN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define ZAN_DECLSPEC __attribute__((visibility("default")))
#define ZAN_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZAN_DECLSPEC
#define ZAN_PRINTF_FORMAT(fmt, args)
#endif

#ifdef __cplusplus
#define ZAN_BEGIN_DECLS extern "C" {
#define ZAN_END_DECLS }
#else
#define ZAN_BEGIN_DECLS
#define ZAN_END_DECLS
#endif

typedef uint8_t Uint8;
typedef int8_t Sint8;
typedef uint16_t Uint16;
typedef int16_t Sint16;
typedef uint32_t Uint32;
typedef int32_t Sint32;
typedef uint64_t Uint64;
typedef int64_t Sint64;

/** A wrong width stops the build of any program that includes this header. */
typedef char ZAN_check_Uint8[sizeof(Uint8) == 1 ? 1 : -1];
typedef char ZAN_check_Uint16[sizeof(Uint16) == 2 ? 1 : -1];
typedef char ZAN_check_Uint32[sizeof(Uint32) == 4 ? 1 : -1];
typedef char ZAN_check_Uint64[sizeof(Uint64) == 8 ? 1 : -1];
typedef char ZAN_check_Sint8[sizeof(Sint8) == 1 ? 1 : -1];
typedef char ZAN_check_Sint16[sizeof(Sint16) == 2 ? 1 : -1];
typedef char ZAN_check_Sint32[sizeof(Sint32) == 4 ? 1 : -1];
typedef char ZAN_check_Sint64[sizeof(Sint64) == 8 ? 1 : -1];

#endif /* ZAN_TYPES_H */

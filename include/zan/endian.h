/** @file
 * ZAN: 16-, 32- and 64-bit integers in a chosen byte order through any data
 * stream.
 *
 * Each read makes one read call on the stream for the whole value. A value cut
 * short by the end of the stream holds the bytes that were read and zero for
 * the rest; the end itself is not reported. Each write makes one write call for
 * the whole value. Any thread may call them, one thread at a time on a stream. */
#ifndef ZAN_ENDIAN_H
#define ZAN_ENDIAN_H

#include "zan/rwops.h"
#include "zan/types.h"

ZAN_BEGIN_DECLS

/** Reads a little-endian 16-bit value. Any thread. */
ZAN_DECLSPEC Uint16 ZAN_ReadLE16(ZAN_RW* src);
/** Reads a big-endian 16-bit value. Any thread. */
ZAN_DECLSPEC Uint16 ZAN_ReadBE16(ZAN_RW* src);
/** Reads a little-endian 32-bit value. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_ReadLE32(ZAN_RW* src);
/** Reads a big-endian 32-bit value. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_ReadBE32(ZAN_RW* src);
/** Reads a little-endian 64-bit value. Any thread. */
ZAN_DECLSPEC Uint64 ZAN_ReadLE64(ZAN_RW* src);
/** Reads a big-endian 64-bit value. Any thread. */
ZAN_DECLSPEC Uint64 ZAN_ReadBE64(ZAN_RW* src);

/** Writes value little-endian; answers the write call's result: 1 when it was
 * written. Any thread. */
ZAN_DECLSPEC Sint32 ZAN_WriteLE16(ZAN_RW* dst, Uint16 value);
/** Writes value big-endian; 1 when it was written. Any thread. */
ZAN_DECLSPEC Sint32 ZAN_WriteBE16(ZAN_RW* dst, Uint16 value);
/** Writes value little-endian; 1 when it was written. Any thread. */
ZAN_DECLSPEC Sint32 ZAN_WriteLE32(ZAN_RW* dst, Uint32 value);
/** Writes value big-endian; 1 when it was written. Any thread. */
ZAN_DECLSPEC Sint32 ZAN_WriteBE32(ZAN_RW* dst, Uint32 value);
/** Writes value little-endian; 1 when it was written. Any thread. */
ZAN_DECLSPEC Sint32 ZAN_WriteLE64(ZAN_RW* dst, Uint64 value);
/** Writes value big-endian; 1 when it was written. Any thread. */
ZAN_DECLSPEC Sint32 ZAN_WriteBE64(ZAN_RW* dst, Uint64 value);

ZAN_END_DECLS

#endif /* ZAN_ENDIAN_H */

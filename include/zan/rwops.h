/** @file
 * ZAN: data streams over files, memory blocks or operations of the caller's own.
 * Any thread may make and use streams; a stream is used by one thread at a time. */
#ifndef ZAN_RWOPS_H
#define ZAN_RWOPS_H

#include <stdio.h>

#include "zan/types.h"

ZAN_BEGIN_DECLS

/* Where a seek offset counts from; the same for every kind of stream. */
#define ZAN_SEEK_SET 0 /**< the start of the data */
#define ZAN_SEEK_CUR 1 /**< the current position */
#define ZAN_SEEK_END 2 /**< the end of the data */

/* Which kind of stream a record is, in its type field. Streams that a client
 * builds with ZAN_AllocRW start as ZAN_RW_TYPE_UNKNOWN. */
#define ZAN_RW_TYPE_UNKNOWN 0
#define ZAN_RW_TYPE_FILE 1
#define ZAN_RW_TYPE_MEMORY 2
#define ZAN_RW_TYPE_CONST_MEMORY 3

/** A data stream. Call its slots with the stream itself as the first argument. */
typedef struct ZAN_RW {
  /* Moves the position; the new position from the start of the data, or -1. */
  Sint32 (*seek)(struct ZAN_RW* context, Sint32 offset, Sint32 whence);
  /* Reads up to maxnum whole objects; the number read, 0 at the end or on error. */
  Sint32 (*read)(struct ZAN_RW* context, void* ptr, Sint32 size, Sint32 maxnum);
  /* Writes objects; the number written, or -1 where the stream cannot be written. */
  Sint32 (*write)(struct ZAN_RW* context, const void* ptr, Sint32 size, Sint32 num);
  /* Releases what the stream owns and the record itself; 0 on success. */
  Sint32 (*close)(struct ZAN_RW* context);

  Uint32 type;
  union {
    struct {
      Sint32 owns_file; /**< nonzero: close also closes file */
      FILE* file;
    } stdio;
    struct {
      Uint8* start; /**< first byte of the block */
      Uint8* pos;   /**< current position, start <= pos <= end */
      Uint8* end;   /**< one past the last byte */
    } mem;
    /* Free for the operations of a stream that a client builds itself. */
    struct {
      void* data1;
      void* data2;
    } user;
  } state;
} ZAN_RW;

/** A stream over the named file opened with mode (as for fopen); closing the
 * stream closes the file. Null with the reason in ZAN_GetError when it cannot
 * be opened. Any thread. */
ZAN_DECLSPEC ZAN_RW* ZAN_RWFromFile(const char* file, const char* mode);

/** A stream over an open file; closing the stream closes fp only when
 * owns_file is nonzero, otherwise fp stays open for the caller. Null with the
 * reason in ZAN_GetError. Any thread. */
ZAN_DECLSPEC ZAN_RW* ZAN_RWFromFP(FILE* fp, Sint32 owns_file);

/** A writable stream over size bytes at mem. The block stays the caller's: the
 * stream never grows, copies or frees it. Null with the reason in ZAN_GetError.
 * Any thread. */
ZAN_DECLSPEC ZAN_RW* ZAN_RWFromMem(void* mem, Sint32 size);

/** A read-only stream over size bytes at mem; every write fails. Null with the
 * reason in ZAN_GetError. Any thread. */
ZAN_DECLSPEC ZAN_RW* ZAN_RWFromConstMem(const void* mem, Sint32 size);

/** A new record with its slots and state not set, for a stream of the caller's
 * own kind. Null with the reason in ZAN_GetError when memory runs out. Any
 * thread. */
ZAN_DECLSPEC ZAN_RW* ZAN_AllocRW(void);

/** Frees a record without calling its close slot; null does nothing. Any
 * thread. */
ZAN_DECLSPEC void ZAN_FreeRW(ZAN_RW* area);

ZAN_END_DECLS

#endif /* ZAN_RWOPS_H */

// Data streams over buffered files and memory blocks.
#include "zan/rwops.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"

// Buffered-file streams hand whence to fseek unchanged.
static_assert(ZAN_SEEK_SET == SEEK_SET && ZAN_SEEK_CUR == SEEK_CUR && ZAN_SEEK_END == SEEK_END);

namespace {

Sint32 FileSeek(ZAN_RW* context, Sint32 offset, Sint32 whence) {
  FILE* file = context->state.stdio.file;
  if (std::fseek(file, offset, whence) != 0) {
    ZAN_SetErrorCode(ZAN_ERR_SEEK);
    return -1;
  }
  // A position past what the result can carry would come back as a wrong,
  // possibly negative, position; it is a failed seek for the caller.
  long position = std::ftell(file);
  if (position < 0 || position > INT32_MAX) {
    ZAN_SetErrorCode(ZAN_ERR_SEEK);
    return -1;
  }
  return static_cast<Sint32>(position);
}

// A negative size or count would turn into a huge unsigned one for the run
// time and run over the caller's buffer; it moves nothing.
Sint32 FileRead(ZAN_RW* context, void* ptr, Sint32 size, Sint32 maxnum) {
  if (size < 0 || maxnum < 0) return 0;
  FILE* file = context->state.stdio.file;
  std::size_t count = std::fread(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(maxnum), file);
  if (count == 0 && std::ferror(file)) ZAN_SetErrorCode(ZAN_ERR_READ);
  return static_cast<Sint32>(count);
}

Sint32 FileWrite(ZAN_RW* context, const void* ptr, Sint32 size, Sint32 num) {
  if (size < 0 || num < 0) return 0;
  FILE* file = context->state.stdio.file;
  std::size_t count = std::fwrite(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(num), file);
  if (count == 0 && std::ferror(file)) ZAN_SetErrorCode(ZAN_ERR_WRITE);
  return static_cast<Sint32>(count);
}

// Closing flushes what is still buffered; when that fails the data never
// reached the file, and a saver must not be told it did.
Sint32 FileClose(ZAN_RW* context) {
  if (context == nullptr) return 0;
  Sint32 result = 0;
  if (context->state.stdio.owns_file && std::fclose(context->state.stdio.file) != 0) {
    ZAN_SetErrorCode(ZAN_ERR_WRITE);
    result = -1;
  }
  ZAN_FreeRW(context);
  return result;
}

// Positions are worked out as offsets from the start so that no address
// outside the block is ever formed.
Sint32 MemSeek(ZAN_RW* context, Sint32 offset, Sint32 whence) {
  auto& mem = context->state.mem;
  std::int64_t base;
  switch (whence) {
    case ZAN_SEEK_SET:
      base = 0;
      break;
    case ZAN_SEEK_CUR:
      base = mem.pos - mem.start;
      break;
    case ZAN_SEEK_END:
      base = mem.end - mem.start;
      break;
    default:
      ZAN_SetError("Unknown value for 'whence'");
      return -1;
  }
  std::int64_t position = base + offset;
  if (position < 0) position = 0;
  if (position > mem.end - mem.start) position = mem.end - mem.start;
  mem.pos = mem.start + position;
  return static_cast<Sint32>(position);
}

// The number of whole objects of size bytes that fit between pos and end, at
// most wanted. The product is taken in 64 bits: in 32 it can wrap to a small
// number and let a huge count through. A negative size or count moves nothing.
Sint32 MemObjectsThatFit(const ZAN_RW* context, Sint32 size, Sint32 wanted) {
  if (size < 0 || wanted < 0) return 0;
  std::int64_t left = context->state.mem.end - context->state.mem.pos;
  if (static_cast<std::int64_t>(size) * wanted > left) return static_cast<Sint32>(left / size);
  return wanted;
}

Sint32 MemRead(ZAN_RW* context, void* ptr, Sint32 size, Sint32 maxnum) {
  Sint32 count = MemObjectsThatFit(context, size, maxnum);
  std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
  if (bytes > 0) {
    std::memcpy(ptr, context->state.mem.pos, bytes);
    context->state.mem.pos += bytes;
  }
  return count;
}

Sint32 MemWrite(ZAN_RW* context, const void* ptr, Sint32 size, Sint32 num) {
  Sint32 count = MemObjectsThatFit(context, size, num);
  std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
  if (bytes > 0) {
    std::memcpy(context->state.mem.pos, ptr, bytes);
    context->state.mem.pos += bytes;
  }
  return count;
}

Sint32 ConstMemWrite(ZAN_RW*, const void*, Sint32, Sint32) {
  ZAN_SetError("Can't write to read-only memory");
  return -1;
}

Sint32 MemClose(ZAN_RW* context) {
  ZAN_FreeRW(context);
  return 0;
}

// A negative size would put end before start, and a null block of some size
// would be read at address zero: either lets reads and writes run outside the
// block. A null block of size 0 is an empty stream.
ZAN_RW* NewMemStream(const void* mem, Sint32 size, Uint32 type) {
  if (size < 0 || (mem == nullptr && size > 0)) {
    ZAN_SetError("Invalid memory block %p of %d bytes", mem, static_cast<int>(size));
    return nullptr;
  }
  ZAN_RW* stream = ZAN_AllocRW();
  if (stream == nullptr) return nullptr;
  // The read-only kind keeps the same writable pointers; its write slot is
  // what keeps the block untouched.
  auto* start = static_cast<Uint8*>(const_cast<void*>(mem));
  stream->seek = MemSeek;
  stream->read = MemRead;
  stream->write = type == ZAN_RW_TYPE_CONST_MEMORY ? ConstMemWrite : MemWrite;
  stream->close = MemClose;
  stream->type = type;
  stream->state.mem.start = start;
  stream->state.mem.pos = start;
  stream->state.mem.end = start + size;
  return stream;
}

}  // namespace

ZAN_RW* ZAN_RWFromFile(const char* file, const char* mode) {
  if (file == nullptr || mode == nullptr) {
    ZAN_SetError("ZAN_RWFromFile needs a file name and an open mode");
    return nullptr;
  }
  FILE* fp = std::fopen(file, mode);
  if (fp == nullptr) {
    ZAN_SetError("Couldn't open %s", file);
    return nullptr;
  }
  ZAN_RW* stream = ZAN_RWFromFP(fp, 1);
  // Nobody else holds the file, so it must not outlive a failed stream.
  if (stream == nullptr) std::fclose(fp);
  return stream;
}

ZAN_RW* ZAN_RWFromFP(FILE* fp, Sint32 owns_file) {
  if (fp == nullptr) {
    ZAN_SetError("ZAN_RWFromFP needs an open file");
    return nullptr;
  }
  ZAN_RW* stream = ZAN_AllocRW();
  if (stream == nullptr) return nullptr;
  stream->seek = FileSeek;
  stream->read = FileRead;
  stream->write = FileWrite;
  stream->close = FileClose;
  stream->type = ZAN_RW_TYPE_FILE;
  stream->state.stdio.owns_file = owns_file;
  stream->state.stdio.file = fp;
  return stream;
}

ZAN_RW* ZAN_RWFromMem(void* mem, Sint32 size) { return NewMemStream(mem, size, ZAN_RW_TYPE_MEMORY); }

ZAN_RW* ZAN_RWFromConstMem(const void* mem, Sint32 size) {
  return NewMemStream(mem, size, ZAN_RW_TYPE_CONST_MEMORY);
}

// malloc and free, not new and delete: clients free records of their own kind
// with ZAN_FreeRW and may hand us any record they got from ZAN_AllocRW.
ZAN_RW* ZAN_AllocRW(void) {
  auto* stream = static_cast<ZAN_RW*>(std::malloc(sizeof(ZAN_RW)));
  if (stream == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  stream->type = ZAN_RW_TYPE_UNKNOWN;
  return stream;
}

void ZAN_FreeRW(ZAN_RW* area) { std::free(area); }

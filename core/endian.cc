// Integers in a fixed byte order through any data stream.
#include "zan/endian.h"

#include <bit>

// The little-endian functions move bytes unchanged and the big-endian ones
// swap, which is only right on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr Uint16 Swap16(Uint16 x) { return static_cast<Uint16>((x << 8) | (x >> 8)); }

constexpr Uint32 Swap32(Uint32 x) {
  return (x << 24) | ((x << 8) & 0x00FF0000u) | ((x >> 8) & 0x0000FF00u) | (x >> 24);
}

constexpr Uint64 Swap64(Uint64 x) {
  Uint32 low = static_cast<Uint32>(x);
  Uint32 high = static_cast<Uint32>(x >> 32);
  return (static_cast<Uint64>(Swap32(low)) << 32) | Swap32(high);
}

static_assert(Swap16(0x0102) == 0x0201);
static_assert(Swap32(0x01020304u) == 0x04030201u);
static_assert(Swap64(0x0102030405060708ull) == 0x0807060504030201ull);

// One read call for the whole value. The count is not looked at: a value cut
// short keeps the bytes that arrived, and the zero start fills the rest.
template <typename T>
T ReadRaw(ZAN_RW* src) {
  T value = 0;
  src->read(src, &value, sizeof value, 1);
  return value;
}

template <typename T>
Sint32 WriteRaw(ZAN_RW* dst, T value) {
  return dst->write(dst, &value, sizeof value, 1);
}

}  // namespace

Uint16 ZAN_ReadLE16(ZAN_RW* src) { return ReadRaw<Uint16>(src); }
Uint16 ZAN_ReadBE16(ZAN_RW* src) { return Swap16(ReadRaw<Uint16>(src)); }
Uint32 ZAN_ReadLE32(ZAN_RW* src) { return ReadRaw<Uint32>(src); }
Uint32 ZAN_ReadBE32(ZAN_RW* src) { return Swap32(ReadRaw<Uint32>(src)); }
Uint64 ZAN_ReadLE64(ZAN_RW* src) { return ReadRaw<Uint64>(src); }
Uint64 ZAN_ReadBE64(ZAN_RW* src) { return Swap64(ReadRaw<Uint64>(src)); }

Sint32 ZAN_WriteLE16(ZAN_RW* dst, Uint16 value) { return WriteRaw(dst, value); }
Sint32 ZAN_WriteBE16(ZAN_RW* dst, Uint16 value) { return WriteRaw(dst, Swap16(value)); }
Sint32 ZAN_WriteLE32(ZAN_RW* dst, Uint32 value) { return WriteRaw(dst, value); }
Sint32 ZAN_WriteBE32(ZAN_RW* dst, Uint32 value) { return WriteRaw(dst, Swap32(value)); }
Sint32 ZAN_WriteLE64(ZAN_RW* dst, Uint64 value) { return WriteRaw(dst, value); }
Sint32 ZAN_WriteBE64(ZAN_RW* dst, Uint64 value) { return WriteRaw(dst, Swap64(value)); }

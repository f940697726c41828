// Error records: the message of one thread, kept unformatted until it is read.
#pragma once

#include "zan/error.h"
#include "zan/types.h"

inline constexpr int kErrorMaxArgs = 5;
inline constexpr int kErrorTextSize = 128;       // format and text arguments, terminator included
inline constexpr int kErrorMessageLimit = 1023;  // characters of a formatted message

struct ErrorRecord {
  Sint32 set;
  char format[kErrorTextSize];
  Sint32 arg_count;
  union {
    Sint32 value_l;
    void* value_ptr;
    double value_f;
    char buf[kErrorTextSize];
  } args[kErrorMaxArgs];
};

enum ZAN_errorcode {
  ZAN_ERR_OUT_OF_MEMORY = 0,
  ZAN_ERR_READ = 1,
  ZAN_ERR_WRITE = 2,
  ZAN_ERR_SEEK = 3,
};

// Stores one of the fixed messages.
void ZAN_SetErrorCode(ZAN_errorcode code);

// The calling thread's record: the one in its thread record when the library
// started the thread, otherwise the thread's own (ZAN_OwnErrorRecord).
ErrorRecord* ZAN_GetErrorBuffer();

// The calling thread's record for when it has no thread record in the list:
// every thread has one of its own.
ErrorRecord* ZAN_OwnErrorRecord();

// Formats a record the way ZAN_GetError shows it, into out (at least
// kErrorMessageLimit + 1 bytes). Answers out.
const char* ZAN_FormatError(const ErrorRecord* record, char* out);

// Error messages are stored unformatted (the format and copies of its
// arguments) and formatted only when someone reads them, so that setting an
// error on a failure path costs almost nothing.
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The record of a thread that the library did not start: one per thread, so
// that two such threads failing at once (the first thread and a client's own)
// never read each other's messages.
thread_local ErrorRecord own_record;

// Each thread formats into its own buffer: two threads reading their messages
// at the same moment must not overwrite each other's text.
thread_local char message_buffer[kErrorMessageLimit + 1];

// Copies at most kErrorTextSize - 1 characters and always terminates. A null
// text is stored as "(null)", which is what the C library prints for one.
void CopyText(char* cell, const char* text) {
  if (text == nullptr) text = "(null)";
  std::size_t length = strnlen(text, kErrorTextSize - 1);
  std::memmove(cell, text, length);
  cell[length] = '\0';
}

// Writes one number through the C library's conversion, whole or not at all.
// Answers the new output position.
template <typename T>
std::size_t PutNumber(char* out, std::size_t pos, const char* conversion, T value) {
  std::size_t room = kErrorMessageLimit - pos;
  int length = std::snprintf(out + pos, room + 1, conversion, value);
  if (length < 0 || static_cast<std::size_t>(length) > room) {
    out[pos] = '\0';
    return pos;
  }
  return pos + static_cast<std::size_t>(length);
}

}  // namespace

ErrorRecord* ZAN_OwnErrorRecord() { return &own_record; }

const char* ZAN_FormatError(const ErrorRecord* record, char* out) {
  out[0] = '\0';
  if (!record->set) return out;

  // The stored format is terminated at the latest at its last byte; the bound
  // keeps a damaged record from sending the walk out of the array.
  const char* fmt = record->format;
  const char* fmt_end = fmt + strnlen(fmt, kErrorTextSize - 1);
  std::size_t pos = 0;
  int index = 0;
  while (fmt < fmt_end && pos < kErrorMessageLimit) {
    if (*fmt != '%') {
      out[pos++] = *fmt++;
      continue;
    }
    ++fmt;
    if (fmt == fmt_end) break;  // a lone '%' at the end prints nothing
    char conversion = *fmt++;
    switch (conversion) {
      case '%':
        out[pos++] = '%';
        break;
      case 'd':
      case 'f':
      case 'p':
      case 's':
        if (index >= kErrorMaxArgs) break;
        {
          const auto& cell = record->args[index++];
          if (conversion == 'd') {
            pos = PutNumber(out, pos, "%d", static_cast<int>(cell.value_l));
          } else if (conversion == 'f') {
            pos = PutNumber(out, pos, "%f", cell.value_f);
          } else if (conversion == 'p') {
            pos = PutNumber(out, pos, "%p", cell.value_ptr);
          } else {
            for (int i = 0; i < kErrorTextSize - 1 && cell.buf[i] != '\0' && pos < kErrorMessageLimit; ++i) {
              out[pos++] = cell.buf[i];
            }
          }
        }
        break;
      case 'S':
        if (fmt < fmt_end && *fmt >= '0' && *fmt <= '9') index += *fmt++ - '0';
        break;
      default:
        break;
    }
  }
  out[pos] = '\0';
  return out;
}

void ZAN_SetError(const char* fmt, ...) {
  ErrorRecord* record = ZAN_GetErrorBuffer();
  record->set = 1;
  CopyText(record->format, fmt == nullptr ? "" : fmt);
  record->arg_count = 0;

  // Only the conversions that the formatting shows take an argument; the walk
  // runs over the stored copy so that it never looks past what will be shown.
  std::va_list args;
  va_start(args, fmt);
  for (const char* p = record->format; *p != '\0' && record->arg_count < kErrorMaxArgs; ++p) {
    if (*p != '%') continue;
    ++p;
    auto& cell = record->args[record->arg_count];
    switch (*p) {
      case 'd':
        cell.value_l = va_arg(args, int);
        ++record->arg_count;
        break;
      case 'p':
        cell.value_ptr = va_arg(args, void*);
        ++record->arg_count;
        break;
      case 'f':
        cell.value_f = va_arg(args, double);
        ++record->arg_count;
        break;
      case 's':
        CopyText(cell.buf, va_arg(args, const char*));
        ++record->arg_count;
        break;
      case '\0':
        --p;  // let the loop condition see the terminator
        break;
      default:
        break;
    }
  }
  va_end(args);

  if (std::getenv("ZAN_DEBUG") != nullptr) {
    // A buffer of its own, so that the echo leaves the text that an earlier
    // ZAN_GetError returned on this thread untouched.
    char echo[kErrorMessageLimit + 1];
    std::fprintf(stderr, "ZAN_SetError: %s\n", ZAN_FormatError(record, echo));
    std::fflush(stderr);
  }
}

const char* ZAN_GetError(void) { return ZAN_FormatError(ZAN_GetErrorBuffer(), message_buffer); }

void ZAN_ClearError(void) { ZAN_GetErrorBuffer()->set = 0; }

void ZAN_SetErrorCode(ZAN_errorcode code) {
  switch (code) {
    case ZAN_ERR_OUT_OF_MEMORY:
      ZAN_SetError("Out of memory");
      break;
    case ZAN_ERR_READ:
      ZAN_SetError("Error reading from datastream");
      break;
    case ZAN_ERR_WRITE:
      ZAN_SetError("Error writing to datastream");
      break;
    case ZAN_ERR_SEEK:
      ZAN_SetError("Error seeking in datastream");
      break;
    default:
      ZAN_SetError("Unknown ZAN error");
      break;
  }
}

/*
 * Formats one trace line into the caller's fixed buffer. The variadic form only packs its
 * arguments for the va_list form, which zeroes the buffer, prints within the limit and trims a cut
 * text back to whole UTF-8 characters.
 */
#include "common/trace_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/text_conversion.h"

std::size_t formatTraceLine(char (&buffer)[kTraceLineBufferSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t length = formatTraceLineV(buffer, format, args);
  va_end(args);
  return length;
}

std::size_t formatTraceLineV(char (&buffer)[kTraceLineBufferSize], const char* format,
                             va_list args) {
  std::memset(buffer, 0, sizeof buffer);
  if (format == nullptr) return 0;
  const int needed = std::vsnprintf(buffer, kTraceLineSizeLimit, format, args);
  // The C library may leave a partial text behind a failure; the zeroed last byte bounds it.
  std::size_t length = std::strlen(buffer);
  // A negative result is a failed print; a larger needed count means the text was cut or stopped
  // early, e.g. 600 needed against 498 kept.
  if (needed < 0 || static_cast<std::size_t>(needed) > length) {
    length = text::completeUtf8PrefixLength(std::string_view(buffer, length));
    // Zeroes the dropped bytes of a half character.
    std::memset(buffer + length, 0, sizeof buffer - length);
  }
  return length;
}

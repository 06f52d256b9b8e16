/*
 * Writes "Error code N: message" into a fixed, zero-filled buffer and, when the text does not fit,
 * cuts it back to whole UTF-8 characters. The other overloads fetch the message from
 * os::systemErrorMessage first, or return the result as a std::string.
 */
#include "common/error_text.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/text_conversion.h"
#include "os/system_error.h"

std::size_t FormatErrorText(char (&buffer)[kErrorTextBufferSize], DWORD code, const char* message) {
  // Zeroed first, so every byte after the text is zero and the buffer is terminated, even after a
  // cut.
  std::memset(buffer, 0, sizeof buffer);
  const int needed = std::snprintf(buffer, sizeof buffer, "Error code %d: %s",
                                   static_cast<int>(code), message ? message : "");
  std::size_t length = std::strlen(buffer);
  // snprintf reports the uncut length, so a value above strlen means the text was cut; a negative
  // value means it failed to format.
  if (needed < 0 || static_cast<std::size_t>(needed) > length) {
    // Cut to fit: drop a character the cut split, rather than leave broken UTF-8 behind.
    length = text::completeUtf8PrefixLength(std::string_view(buffer, length));
    std::memset(buffer + length, 0, sizeof buffer - length);
  }
  return length;
}

std::size_t FormatErrorText(char (&buffer)[kErrorTextBufferSize], DWORD code) {
  const std::string message = os::systemErrorMessage(code);
  return FormatErrorText(buffer, code, message.c_str());
}

std::string FormatErrorText(DWORD code) {
  char buffer[kErrorTextBufferSize];
  const std::size_t length = FormatErrorText(buffer, code);
  return std::string(buffer, length);
}

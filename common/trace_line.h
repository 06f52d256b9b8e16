#pragma once
// One trace line: "Class::method : text\n" (callers write the prefix into their literal
// format), formatted into a 500-byte buffer of the caller's own, so no two writers ever share
// one.
#include <cstdarg>
#include <cstddef>

inline constexpr std::size_t kTraceLineBufferSize = 500;
// The bound handed to the print: with its terminating zero at most 498 characters are kept,
// and the last byte of the buffer stays zero whatever happens.
inline constexpr std::size_t kTraceLineSizeLimit = kTraceLineBufferSize - 1;
inline constexpr std::size_t kTraceLineMaxLength = kTraceLineSizeLimit - 1;

// Zeroes the buffer and formats into it, cutting longer texts to 498 characters; a cut never
// leaves half a UTF-8 character at the end. The buffer always ends with a zero byte. Returns
// the length kept. A null format gives an empty line; an argument the C library cannot convert
// (a non-ASCII "%ls" argument outside a UTF-8 locale) ends the line where it stands.
std::size_t formatTraceLine(char (&buffer)[kTraceLineBufferSize], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::size_t formatTraceLineV(char (&buffer)[kTraceLineBufferSize], const char* format,
                             va_list args) __attribute__((format(printf, 2, 0)));

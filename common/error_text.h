#pragma once
// A Win32 error with the system's message, as traces carry it: "Error code %d: %s".
#include <cstddef>
#include <string>

#include "common/win32_types.h"

// The text is formatted into a buffer of this size, so it is cut at 127 characters.
inline constexpr std::size_t kErrorTextBufferSize = 128;

// "Error code 2: <the platform's message for 2>". The code prints as a signed number.
std::string FormatErrorText(DWORD code);

// The same into a caller's buffer, which always ends with a zero byte; returns the length.
std::size_t FormatErrorText(char (&buffer)[kErrorTextBufferSize], DWORD code);

// The same form with a message the caller already holds (null counts as empty).
std::size_t FormatErrorText(char (&buffer)[kErrorTextBufferSize], DWORD code, const char* message);

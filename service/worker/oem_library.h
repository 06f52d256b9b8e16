#pragma once
// Where the service finds the image-matching library: beside its own executable.
#include <string>

// The library's file name on this platform (ImageMatchLib.dll on Windows).
#if defined(_WIN32)
inline constexpr wchar_t kImageMatchLibraryFile[] = L"ImageMatchLib.dll";
#else
inline constexpr wchar_t kImageMatchLibraryFile[] = L"ImageMatchLib.so";
#endif

// The executable's path up to and including its last separator ("\", or "/" for a host path),
// followed by the library's name; the whole path when it has no separator.
std::wstring imageMatchLibraryPath(const std::wstring& executablePath);

#pragma once
// Where the service finds the image-matching library, and the one way it loads it: by full
// path from the service's own folder, for one use, freed at the end of that use.
#include <string>

#include "os/library.h"

// The library's file name on this platform (ImageMatchLib.dll on Windows).
#if defined(_WIN32)
inline constexpr wchar_t kImageMatchLibraryFile[] = L"ImageMatchLib.dll";
#else
inline constexpr wchar_t kImageMatchLibraryFile[] = L"ImageMatchLib.so";
#endif

// The executable's path up to and including its last separator ("\", or "/" for a host path),
// followed by the library's name; the whole path when it has no separator.
std::wstring imageMatchLibraryPath(const std::wstring& executablePath);

// Loads the library beside the running executable, tracing "<caller> : LoadLibrary: <path>"
// and, when it cannot be loaded, "<caller> : LoadLibrary failure with <error text>". True when
// `library` holds it; the caller frees it (os::Library also frees on destruction).
bool loadImageMatchLibrary(const char* caller, os::Library& library);

#pragma once
// Names inside the host registry store: UTF-16 code units as Windows keeps them, the
// case-folded form that makes lookups case-insensitive, and the folder name a key gets on disk.
#include <cstddef>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os::reg {

// Wide text (UTF-32 on the host) to UTF-16 code units and back. Lone surrogates survive the
// round trip; a value above U+10FFFF becomes U+FFFD.
std::u16string toUtf16(const std::wstring& text);
std::wstring fromUtf16(const char16_t* units, std::size_t count);
inline std::wstring fromUtf16(const std::u16string& units) {
  return fromUtf16(units.data(), units.size());
}

// One code unit folded the way the registry compares names: upper-cased, then lower-cased,
// so two names are equal exactly when their upper-case forms are.
char16_t foldUnit(char16_t unit);
std::u16string fold(const std::u16string& name);

// Windows limits, in UTF-16 code units.
inline constexpr std::size_t kMaxKeyNameUnits = 255;
inline constexpr std::size_t kMaxValueNameUnits = 16383;

// Splits "A\B\C" into its key names. Trailing backslashes are ignored; a leading backslash,
// an empty name ("A\\B"), a name longer than 255 units or holding a NUL is
// ERROR_INVALID_PARAMETER. The empty path is the root itself.
DWORD splitKeyPath(const std::wstring& path, std::vector<std::u16string>& parts);

// The folder that holds a key on disk: its folded name with everything outside [a-z0-9 _-()]
// escaped ("%2e" for '.', "%u00e9" for 'é'), so no key name can climb out of its parent or
// collide with the store's own files (which all contain a '.'). Very long names are cut and
// end in '~' and a hash of the whole; the key's record holds its full name to check against.
std::string keyFolderName(const std::u16string& name);

// The folder of a root key inside the store, e.g. "HKEY_LOCAL_MACHINE".
const char* rootFolderName(int rootIndex);

}  // namespace os::reg

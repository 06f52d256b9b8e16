#pragma once
// Which archive entry names may be written below an extraction target, and where.
#include <string>
#include <string_view>

namespace imagematch {

// False for a name that would leave the target or cannot name a file there: empty, absolute
// ("/..." or "\..."), with a drive letter or any other ":" (a stream name on Windows), with a
// ".." component under either separator, or with a NUL character.
bool isSafeEntryName(std::string_view name);

// True for a folder entry (the name ends in a separator).
bool isFolderEntry(std::string_view name);

// prefix + name, the name's separators turned into the prefix's kind: backslashes for a
// Windows-style prefix, slashes for a host path ("/...").
std::string entryDestination(const std::string& prefix, std::string_view name);

}  // namespace imagematch

/*
 * Rules for archive entry names: which names stay below an extraction target, which name a folder,
 * and how a name becomes a destination path in the target's separator style.
 */
#include "imagematch/package/entry_names.h"

namespace imagematch {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || isSeparator(name.front())) return false;
  if (name.find(':') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Each component between separators is checked in turn, the one after a trailing separator
  // included. "a/../b" is refused at "..", while "a..b" passes, since only a whole ".." component
  // counts.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool isFolderEntry(std::string_view name) { return !name.empty() && isSeparator(name.back()); }

std::string entryDestination(const std::string& prefix, std::string_view name) {
  const bool hostStyle = !prefix.empty() && prefix.front() == '/';
  std::string destination = prefix;
  destination.reserve(prefix.size() + name.size());
  // Both kinds of separator in the name are converted: prefix "/host/" with "a\b" gives
  // "/host/a/b", and prefix "C:\t\" with "a/b" gives "C:\t\a\b".
  for (char c : name) destination += isSeparator(c) ? (hostStyle ? '/' : '\\') : c;
  return destination;
}

}  // namespace imagematch

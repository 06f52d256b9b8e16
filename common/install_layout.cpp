#include "common/install_layout.h"

#include <cwctype>

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isDrive(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' && std::iswalpha(static_cast<wint_t>(path[0]));
}

// "C:", "C:\", "\" or "/": nothing above it.
bool isRoot(const std::wstring& path) {
  if (path.size() == 1) return isSeparator(path[0]);
  if (path.size() == 2) return isDrive(path);
  return path.size() == 3 && isDrive(path) && isSeparator(path[2]);
}

// The path without its last component; a root stays itself.
std::wstring parentOf(const std::wstring& path) {
  if (isRoot(path)) return path;
  const std::size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return {};
  std::wstring head = path.substr(0, last);
  // Cutting "C:\prog" or "\prog" must leave the root with its separator.
  if (head.empty() || (head.size() == 2 && isDrive(head))) head += path[last];
  return head;
}

}  // namespace

std::wstring folderOfPath(const std::wstring& path) {
  if (path.find_first_of(L"\\/") == std::wstring::npos) return {};
  return parentOf(path);
}

std::wstring installRootFromExecutablePath(const std::wstring& executablePath) {
  std::wstring folder = folderOfPath(executablePath);
  if (folder.empty()) return {};
  std::wstring root = isRoot(folder) ? folder : parentOf(folder);
  if (!root.empty() && isSeparator(root.back())) return root;
  root += executablePath.front() == L'/' ? L'/' : L'\\';
  return root;
}

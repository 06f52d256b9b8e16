#pragma once
// Dynamic libraries, the running program's own path and the version stamped into binaries.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/win32_types.h"

namespace os {

class Library {
 public:
  Library() = default;
  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  ~Library();  // frees the library

  // LoadLibrary by full path (Windows-style or host). ERROR_MOD_NOT_FOUND when it cannot be
  // loaded (also set as the last error); *message, when given, gets the loader's text. A
  // bare file name is taken from the current folder, never searched for.
  static DWORD load(const std::wstring& path, Library& out, std::string* message = nullptr);

  bool loaded() const { return handle_ != nullptr; }
  // GetProcAddress: null when the symbol is missing.
  void* resolve(const char* symbol) const;
  template <typename Fn>
  Fn resolveAs(const char* symbol) const { return reinterpret_cast<Fn>(resolve(symbol)); }
  // FreeLibrary.
  void free();

 private:
  void* handle_ = nullptr;
};

// The running program's full path, as a Windows-style path when it lies in the machine root.
std::wstring currentExecutablePath();
// The path of the binary (program or library) that holds the given address; empty when no
// loaded binary holds it.
std::wstring modulePathOf(const void* address);

// The file version stamped into a program or library at build time (the marker text of the
// build followed by "N.N.N.N"). ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when the file is
// missing; ERROR_NOT_FOUND when it carries no version; ERROR_ACCESS_DENIED when it cannot be
// read (or is a folder).
DWORD fileVersion(const std::wstring& path, std::array<std::uint16_t, 4>& version);

}  // namespace os

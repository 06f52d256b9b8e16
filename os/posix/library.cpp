// Dynamic libraries and the paths of loaded binaries.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <string>

#include "os/file.h"
#include "os/library.h"
#include "os/system_error.h"

namespace os {

namespace {

std::string readLink(const char* link) {
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link, target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(length));
  return target;
}

std::string ownExecutableHostPath() {
  std::string path = readLink("/proc/self/exe");
  // A program whose file was replaced while it ran keeps the name it was started from.
  static constexpr char kDeleted[] = " (deleted)";
  const std::size_t deletedLength = sizeof kDeleted - 1;
  if (path.size() > deletedLength &&
      path.compare(path.size() - deletedLength, deletedLength, kDeleted) == 0 &&
      ::access(path.c_str(), F_OK) != 0)
    path.resize(path.size() - deletedLength);
  return path;
}

}  // namespace

DWORD Library::load(const std::wstring& path, Library& out, std::string* message) {
  std::string file = hostPath(path);
  // A bare file name would make the loader search its own path list; a library is always
  // loaded from the file that was named.
  if (!file.empty() && file.find('/') == std::string::npos) file = "./" + file;
  void* handle = file.empty() ? nullptr : ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (message) {
      const char* text = file.empty() ? nullptr : ::dlerror();
      *message = text ? text : "empty library path";
    }
    setLastError(ERROR_MOD_NOT_FOUND);
    return ERROR_MOD_NOT_FOUND;
  }
  out = Library();
  out.handle_ = handle;
  return ERROR_SUCCESS;
}

void* Library::resolve(const char* symbol) const {
  if (!handle_ || !symbol) return nullptr;
  return ::dlsym(handle_, symbol);
}

void Library::free() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

std::wstring currentExecutablePath() { return windowsPath(ownExecutableHostPath()); }

std::wstring modulePathOf(const void* address) {
  Dl_info info{};
  struct link_map* module = nullptr;
  if (!address || ::dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0)
    return {};
  // The main program's entry has no name of its own.
  if (!module || !module->l_name || module->l_name[0] == '\0')
    return windowsPath(ownExecutableHostPath());
  return windowsPath(module->l_name);
}

}  // namespace os

// The ownership of a loaded library, the same on every platform; each backend loads, resolves
// and frees.
#include "os/library.h"

namespace os {

Library::Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    free();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Library::~Library() { free(); }

}  // namespace os

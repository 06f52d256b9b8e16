#pragma once
// Texts of the FwUpdateInfo record. The service owns the record and its fixed arrays need not
// carry a terminator, so a text is read up to its first zero or to the end of its array.
#include <cstddef>
#include <cstring>
#include <string>

namespace imagematch {

template <std::size_t N>
std::string recordText(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

}  // namespace imagematch

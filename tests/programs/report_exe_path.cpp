// Test helper: writes to the file argv[1] what it learns about its own binary: the program's
// path, then the path of the module holding one of its functions, each as raw wide
// characters followed by a wide zero.
#include <fstream>
#include <string>

#include "os/library.h"

namespace {
void markerFunction() {}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::wstring report = os::currentExecutablePath();
  report += L'\0';
  report += os::modulePathOf(reinterpret_cast<const void*>(&markerFunction));
  report += L'\0';
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(report.data()),
            static_cast<std::streamsize>(report.size() * sizeof(wchar_t)));
  return out ? 0 : 3;
}

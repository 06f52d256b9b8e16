// The program's entry: which of its four roles it plays is chosen by the first argument.
#include <cctype>
#include <clocale>
#include <cstring>

#include "os/service_dispatcher.h"
#include "service/host/service_host.h"

namespace {

bool sameWord(const char* argument, const char* word) {
  const std::size_t length = std::strlen(word);
  if (std::strlen(argument) != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(argument[i])) != word[i]) return false;
  return true;
}

}  // namespace

int SkerryServiceMain(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (argc > 1) {
    if (sameWord(argv[1], "install")) return SvcInstall();
    if (sameWord(argv[1], "uninstall")) return SvcUninstall();
    if (sameWord(argv[1], "debug")) return SvcDebugRun();
  }
  // Outside the SCM the dispatcher fails at once; the program then ends quietly with 0.
  static const os::ServiceTableEntry table[] = {
      {kSkerryServiceName, SvcMain},
      {nullptr, nullptr},
  };
  os::startServiceCtrlDispatcher(table);
  return 0;
}

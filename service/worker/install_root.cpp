/*
 * Derives the install root once from the running executable's path and keeps wide and UTF-8 copies
 * in globals, which call_once fills before initInstallRoot returns.
 */
#include "service/worker/install_root.h"

#include <mutex>

#include "common/text_conversion.h"
#include "os/library.h"

std::wstring g_wstrInstallRoot;
std::string g_strInstallRoot;

const std::wstring& initInstallRoot() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_wstrInstallRoot = installRootFromExecutablePath(os::currentExecutablePath());
    g_strInstallRoot = text::wideToUtf8(g_wstrInstallRoot);
  });
  return g_wstrInstallRoot;
}

std::wstring installPath(const wchar_t* relative) {
  return installRoot() + (relative ? relative : L"");
}

// The worker's one call of the image-matching library at start: InitParameter, which stores
// the PC's WWAN configuration identifier for the library's later rounds.
#include "service/worker/oem_library.h"

#include "common/error_text.h"
#include "imagematch/exports/image_match_exports.h"
#include "os/library.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

// Keeps everything up to and including the last "\" or "/" and appends the library name, so
// "C:\svc\bin\svc.exe" becomes "C:\svc\bin\ImageMatchLib.dll"; the library is always loaded by
// full path.
std::wstring imageMatchLibraryPath(const std::wstring& executablePath) {
  const std::size_t separator = executablePath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return executablePath + kImageMatchLibraryFile;
  return executablePath.substr(0, separator + 1) + kImageMatchLibraryFile;
}

// wwanConfigId is traced with %s before the call, so it must point to a NUL-terminated string.
int SkerrySvcWork::loadOEMdllInitParameter(const char* wwanConfigId) {
  WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : ++\n");
  const std::wstring path = imageMatchLibraryPath(os::currentExecutablePath());
  WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : LoadLibrary: %ls\n", path.c_str());
  // Stays 0 when the load fails or the export is missing, so callers cannot tell those cases from
  // an InitParameter that returned 0.
  int result = 0;
  os::Library library;
  std::string message;
  const DWORD rc = os::Library::load(path, library, &message);
  if (rc != ERROR_SUCCESS) {
    const std::string error = FormatErrorText(rc);
    WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : LoadLibrary failure with %s\n", error.c_str());
  } else {
    const auto initParameter = library.resolveAs<InitParameterFn>("InitParameter");
    if (initParameter == nullptr) {
      WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : InitParameter is null \n");
    } else {
      WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : pWWANCoinfgID:%s\n", wwanConfigId);
      result = initParameter(wwanConfigId);
    }
    // Freed only on the branch where the load succeeded, after InitParameter has returned.
    library.free();
  }
  WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : --, resultCode: %d\n", result);
  return result;
}

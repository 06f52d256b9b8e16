// Loading the image-matching library, and the worker's one call of it at start:
// InitParameter, which stores the PC's WWAN configuration identifier for the later rounds.
#include "service/bridge/oem_library.h"

#include "common/error_text.h"
#include "imagematch/exports/image_match_exports.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

// Example: "C:\svc\skerry.exe" gives "C:\svc\ImageMatchLib.dll". An empty executable path gives
// the bare file name.
std::wstring imageMatchLibraryPath(const std::wstring& executablePath) {
  const std::size_t separator = executablePath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return executablePath + kImageMatchLibraryFile;
  return executablePath.substr(0, separator + 1) + kImageMatchLibraryFile;
}

bool loadImageMatchLibrary(const char* caller, os::Library& library) {
  const std::wstring path = imageMatchLibraryPath(os::currentExecutablePath());
  WriteTraceLine("%s : LoadLibrary: %ls\n", caller, path.c_str());
  std::string message;
  // If the executable path could not be read, `path` is the bare file name, and Library::load
  // turns it into ".\ImageMatchLib.dll" rather than searching the loader's path list.
  const DWORD rc = os::Library::load(path, library, &message);
  if (rc == ERROR_SUCCESS) return true;
  const std::string error = FormatErrorText(rc);
  WriteTraceLine("%s : LoadLibrary failure with %s\n", caller, error.c_str());
  return false;
}

// Returns 0 when the library cannot be loaded or has no InitParameter; otherwise it returns what
// InitParameter answers.
int SkerrySvcWork::loadOEMdllInitParameter(const char* wwanConfigId) {
  WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : ++\n");
  int result = 0;
  os::Library library;
  if (loadImageMatchLibrary("SkerrySvcWork::loadOEMdllInitParameter", library)) {
    const auto initParameter = library.resolveAs<InitParameterFn>("InitParameter");
    if (initParameter == nullptr) {
      WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : InitParameter is null \n");
    } else {
      WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : pWWANCoinfgID:%s\n", wwanConfigId);
      result = initParameter(wwanConfigId);
    }
    // Freed right after the single call, so the resolved function pointer is never kept beyond it.
    library.free();
  }
  WriteTraceLine("SkerrySvcWork::loadOEMdllInitParameter : --, resultCode: %d\n", result);
  return result;
}

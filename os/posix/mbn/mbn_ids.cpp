// Interface IDs as IIDFromString and StringFromIID give them.
#include "os/mbn.h"

namespace os::mbn {

HRESULT IIDFromString(const std::wstring& text, Guid& out) {
  // IIDFromString wants the braced form; the os parser also takes it bare, so check first.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return E_INVALIDARG;
  Guid parsed;
  if (!parseGuid(text, parsed)) return E_INVALIDARG;
  out = parsed;
  return S_OK;
}

HRESULT StringFromIID(const Guid& iid, std::wstring& out) {
  out = guidToWideString(iid);
  return S_OK;
}

namespace {
// ASCII only: IDs are GUID text, and the process locale must not change what matches.
wchar_t upperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
}  // namespace

bool sameId(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

HRESULT initializeApartment() { return S_OK; }
void uninitializeApartment() {}

}  // namespace os::mbn

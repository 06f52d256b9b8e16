#pragma once
// The line forms shared by the typed accessors (all under HKEY_LOCAL_MACHINE). `accessor` is
// the accessor's own name, so each line reads "Registry::<accessor> : ...".
#include <string>

#include "common/win32_types.h"

namespace registry_access {

// "Registry::<accessor> : Registry name: >> NAME << NOT exist"
void traceMissing(const char* accessor, const wchar_t* valueName);
// "Registry::<accessor> : Registry name: NAME : VALUE"
void traceValue(const char* accessor, const wchar_t* valueName, DWORD value);

// "Registry name: >> NAME << NOT exist" when missing (giving `missing`), else
// "Registry name: NAME : VALUE".
DWORD readDword(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
                DWORD missing);

// "Registry name: \"NAME\" NOT exist, return default value: D" when missing, else
// "Registry name: \"NAME\" is (V)".
DWORD readDwordOrDefault(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
                         DWORD missing);

// Text: "Registry name: >> NAME << NOT exist" when missing (text untouched), else
// "Registry name: NAME : TEXT". Returns the status.
DWORD readText(const char* accessor, const wchar_t* subKey, const wchar_t* valueName,
               std::wstring& text);

}  // namespace registry_access

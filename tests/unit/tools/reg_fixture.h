#pragma once
// A hand-written registry script for the tool tests, and the helpers to put it on disk.
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "tests/support/machine_root.h"

namespace skerry::test {

// Lines of a script; joined with CRLF by the helpers.
inline const std::vector<std::wstring>& fixtureLines() {
  static const std::vector<std::wstring> lines = {
      L"Windows Registry Editor Version 5.00",
      L"",
      L"; values of every kind",
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture]",
      L"@=\"default text\"",
      L"\"Name\"=\"Skerry \\\"quoted\\\" C:\\\\path\"",
      L"\"Count\"=dword:0000000a",
      L"\"Big\"=hex(b):ef,cd,ab,89,67,45,23,01",
      L"\"Blob\"=hex:00,01,ab,ff",
      L"\"List\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00",
      L"\"Path\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00",
      L"\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\",
      L"  16,17,18,19",
      L"",
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\Sub1]",
      L"\"Inner\"=dword:00000001",
      L"",
      L"[HKLM\\SOFTWARE\\Fixture\\Sub2]",
      L"",
  };
  return lines;
}

inline std::wstring joinCrlf(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  return text;
}

inline std::string utf16leBom(const std::wstring& text) {
  std::vector<std::uint8_t> bytes = text::wideToUtf16le(text);
  return "\xFF\xFE" + std::string(bytes.begin(), bytes.end());
}

// Writes the fixture as reg export would (UTF-16LE, BOM, CRLF); returns its host path.
inline std::string writeFixture(const TempMachineRoot& root, const std::string& name = "fixture.reg") {
  const std::string path = root.hostPath(name);
  writeTextFile(path, utf16leBom(joinCrlf(fixtureLines())));
  return path;
}

}  // namespace skerry::test

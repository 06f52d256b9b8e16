/*
 * Turns the bytes of a registry script into a list of key and value operations, refusing the whole
 * file on its first problem. decode picks the encoding from the first bytes. logicalLines then
 * splits the text, trims each line and joins backslash-continued lines under the number of their
 * first line. parseRegFile walks these lines and tracks the current section, sending value lines
 * through readQuoted and parseValueData, which uses parseHexList for hex data. Operations collect
 * in a local list and reach the caller only when every line has passed.
 */
#include "tools/skerry-machine/reg_file.h"

#include <cwctype>

#include "common/text_conversion.h"

namespace skerry::machine::reg {

namespace {

struct Line {
  int number;  // of its first physical line
  std::wstring text;
};

// A leading FF FE means UTF-16LE, read in byte pairs after the mark, with an odd last byte
// dropped. FE FF is refused. Anything else is read as UTF-8, skipping an EF BB BF mark when one is
// present.
bool decode(const std::string& bytes, std::wstring& text, RegFileProblem& problem) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    text = text::utf16ToWide(units);
    return true;
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    problem = {0, L"UTF-16 big-endian files are not supported; use UTF-16LE or UTF-8"};
    return false;
  }
  std::size_t start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  text = text::utf8ToWide(std::string_view(bytes).substr(start));
  return true;
}

std::wstring trimmed(const std::wstring& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Physical lines joined where one ends in a backslash (long hex data).
std::vector<Line> logicalLines(const std::wstring& text) {
  std::vector<Line> lines;
  int number = 0;
  bool continuing = false;
  std::size_t start = 0;
  // Using <= lets empty text, or text ending in a line feed, yield one last empty line, which the
  // caller skips.
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    std::wstring physical = text.substr(start, end == std::wstring::npos ? end : end - start);
    ++number;
    if (!physical.empty() && physical.back() == L'\r') physical.pop_back();
    std::wstring piece = trimmed(physical);
    if (continuing) {
      lines.back().text += piece;
    } else {
      lines.push_back({number, piece});
    }
    const std::wstring& joined = lines.back().text;
    // The test looks at the whole joined line, so joining goes on while each added piece ends in a
    // backslash, and a line starting with ';' is never continued. The backslash is dropped, so
    // "01,02,\" followed by "  03" becomes "01,02,03".
    continuing = !joined.empty() && joined.back() == L'\\' && joined.front() != L';';
    if (continuing) lines.back().text.pop_back();
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return lines;
}

int hexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// prefix must be lower case, since only the text side is lowered; returns false when the text ends
// first.
bool startsWithNoCase(const std::wstring& text, std::size_t at, const wchar_t* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i)
    if (at + i >= text.size() || std::towlower(static_cast<wint_t>(text[at + i])) != static_cast<wint_t>(prefix[i])) return false;
  return true;
}

// A quoted string at `at` with \\ and \" escapes; `at` ends past the closing quote.
bool readQuoted(const std::wstring& text, std::size_t& at, std::wstring& out,
                std::wstring& why) {
  out.clear();
  // Starts one past `at`, which must be on the opening quote. Only \\, \" and \n are escapes:
  // "a\\b" yields a\b, and a backslash as the last character fails as an unclosed string.
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'"') {
      at = i + 1;
      return true;
    }
    if (c == L'\\') {
      if (i + 1 >= text.size()) break;
      wchar_t next = text[++i];
      if (next == L'\\' || next == L'"') {
        out += next;
      } else if (next == L'n') {
        out += L'\n';
      } else {
        why = L"unknown escape \"\\" + std::wstring(1, next) + L"\" in a quoted string";
        return false;
      }
      continue;
    }
    out += c;
  }
  why = L"a quoted string has no closing quote";
  return false;
}

bool onlyCommentLeft(const std::wstring& text, std::size_t at) {
  while (at < text.size() && std::iswspace(text[at])) ++at;
  return at == text.size() || text[at] == L';';
}

// Reads comma-separated bytes from `at` to the end of the line, or to a ';' that follows a byte. A
// byte is one or two hex digits taken together: "1,ff" gives 01 FF, while "abc" gives AB and then
// fails on c. Whitespace between tokens is skipped, and no digits at all give empty data.
bool parseHexList(const std::wstring& text, std::size_t at, std::vector<std::uint8_t>& out,
                  std::wstring& why) {
  out.clear();
  bool expectByte = true;
  while (at < text.size()) {
    wchar_t c = text[at];
    if (std::iswspace(c)) {
      ++at;
      continue;
    }
    if (c == L';' && !expectByte) break;
    if (c == L',' && !expectByte) {
      expectByte = true;
      ++at;
      continue;
    }
    int high = hexDigit(c);
    int low = at + 1 < text.size() ? hexDigit(text[at + 1]) : -1;
    if (!expectByte || high < 0) {
      why = L"hex data must be two-digit bytes separated by commas";
      return false;
    }
    if (low < 0) {
      out.push_back(static_cast<std::uint8_t>(high));
      at += 1;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + low));
      at += 2;
    }
    expectByte = false;
  }
  // A trailing comma is what a continued line leaves behind when the next one is empty.
  return true;
}

bool parseValueData(const std::wstring& text, std::size_t at, RegFileOperation& op,
                    std::wstring& why) {
  // A lone - (followed only by a comment) deletes the value; a - followed by other text falls
  // through to the error at the end.
  if (at < text.size() && text[at] == L'-' && onlyCommentLeft(text, at + 1)) {
    op.kind = RegFileOperation::Kind::DeleteValue;
    return true;
  }
  op.kind = RegFileOperation::Kind::SetValue;
  if (at < text.size() && text[at] == L'"') {
    std::wstring value;
    if (!readQuoted(text, at, value, why)) return false;
    if (!onlyCommentLeft(text, at)) {
      why = L"unexpected text after a string value";
      return false;
    }
    op.type = REG_SZ;
    op.data = os::regStringBytes(value);
    return true;
  }
  // Takes one to eight hex digits and stores them as four little-endian bytes, so dword:0000000a
  // becomes 0A 00 00 00.
  if (startsWithNoCase(text, at, L"dword:")) {
    at += 6;
    unsigned long value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && hexDigit(text[at]) >= 0; ++at, ++digits)
      value = value * 16 + static_cast<unsigned long>(hexDigit(text[at]));
    if (digits == 0 || digits > 8 || !onlyCommentLeft(text, at)) {
      why = L"a dword needs one to eight hex digits";
      return false;
    }
    op.type = REG_DWORD;
    op.data.clear();
    for (int i = 0; i < 4; ++i) op.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return true;
  }
  // hex: keeps REG_BINARY, while hex(N): takes its type from N, so hex(7): gives type 7.
  if (startsWithNoCase(text, at, L"hex")) {
    at += 3;
    op.type = REG_BINARY;
    if (at < text.size() && text[at] == L'(') {
      std::size_t close = text.find(L')', at);
      // Refuses a missing ')', empty parentheses or more than eight digits, which keeps the type
      // within 32 bits.
      if (close == std::wstring::npos || close == at + 1 || close - at - 1 > 8) {
        why = L"hex(N) needs a hex type number";
        return false;
      }
      unsigned long type = 0;
      for (std::size_t i = at + 1; i < close; ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0) {
          why = L"hex(N) needs a hex type number";
          return false;
        }
        type = type * 16 + static_cast<unsigned long>(digit);
      }
      op.type = static_cast<DWORD>(type);
      at = close + 1;
    }
    if (at >= text.size() || text[at] != L':') {
      why = L"\"hex\" must be followed by ':'";
      return false;
    }
    return parseHexList(text, at + 1, op.data, why);
  }
  why = L"the data must be \"string\", dword:, hex:, hex(N): or -";
  return false;
}

}  // namespace

bool parseRegFile(const std::string& bytes, std::vector<RegFileOperation>& operations,
                  RegFileProblem& problem) {
  std::wstring text;
  if (!decode(bytes, text, problem)) return false;
  std::vector<Line> lines = logicalLines(text);

  std::vector<RegFileOperation> parsed;
  bool headerSeen = false;
  bool inKey = false;       // values go to the current key
  bool inDeleted = false;   // values of a [-KEY] section are ignored, as the editor does
  KeyName current;
  for (const Line& line : lines) {
    const std::wstring& t = line.text;
    // Blank and comment lines are skipped even before the header; the first other line must equal
    // the header exactly, case included.
    if (t.empty() || t.front() == L';') continue;
    if (!headerSeen) {
      if (t != kRegFileHeader) {
        problem = {line.number, L"the file does not start with \"" +
                                    std::wstring(kRegFileHeader) + L"\""};
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (t.front() == L'[') {
      if (t.back() != L']') {
        problem = {line.number, L"a key line must end with ']'"};
        return false;
      }
      // [-NAME] deletes a key and [NAME] creates or opens it. The name inside the brackets is
      // trimmed before parseKeyName checks it.
      bool remove = t.size() > 2 && t[1] == L'-';
      std::wstring name = trimmed(t.substr(remove ? 2 : 1, t.size() - (remove ? 3 : 2)));
      KeyName key;
      if (!parseKeyName(name, key)) {
        problem = {line.number, L"\"" + name + L"\" is not a valid key name"};
        return false;
      }
      if (remove && key.path.empty()) {
        problem = {line.number, L"a root key cannot be deleted"};
        return false;
      }
      RegFileOperation op;
      op.kind = remove ? RegFileOperation::Kind::DeleteKey : RegFileOperation::Kind::CreateKey;
      op.key = key;
      parsed.push_back(op);
      // Value lines after [-NAME] are still checked, so a malformed one fails the file, but they
      // are not kept; after [NAME] they apply to current.
      inKey = !remove;
      inDeleted = remove;
      current = key;
      continue;
    }
    if (t.front() == L'"' || t.front() == L'@') {
      if (!inKey && !inDeleted) {
        problem = {line.number, L"a value comes before any [key] line"};
        return false;
      }
      RegFileOperation op;
      op.key = current;
      std::size_t at = 0;
      std::wstring why;
      // @ names the default value, which keeps the empty valueName. A quoted name goes through
      // readQuoted, which leaves `at` past its closing quote.
      if (t.front() == L'@') {
        at = 1;
      } else if (!readQuoted(t, at, op.valueName, why)) {
        problem = {line.number, why};
        return false;
      }
      while (at < t.size() && std::iswspace(t[at])) ++at;
      if (at >= t.size() || t[at] != L'=') {
        problem = {line.number, L"a value name must be followed by '='"};
        return false;
      }
      ++at;
      while (at < t.size() && std::iswspace(t[at])) ++at;
      if (!parseValueData(t, at, op, why)) {
        problem = {line.number, why};
        return false;
      }
      if (inKey) parsed.push_back(std::move(op));
      continue;
    }
    problem = {line.number, L"the line is neither a [key], a value nor a comment"};
    return false;
  }
  if (!headerSeen) {
    problem = {0, L"the file is empty"};
    return false;
  }
  // operations is only written here, so on any failure the caller's list is left as it was.
  operations = std::move(parsed);
  return true;
}

}  // namespace skerry::machine::reg

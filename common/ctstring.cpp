/*
 * Implements CTString, which keeps its text as a std::wstring and converts 8-bit input and output
 * through UTF-8. Constructors, appends and comparisons turn a null pointer into empty text before
 * touching m_text. Each variadic Format or AppendFormat captures its arguments and hands them to
 * the matching V form. That form builds the result in a local string through formatNarrow or
 * formatWide, and only then replaces or extends m_text, so a failed format leaves the text as it
 * was.
 */
#include "common/ctstring.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "common/text_conversion.h"

namespace {

std::wstring fromUtf8(const char* utf8) { return utf8 ? text::utf8ToWide(utf8) : std::wstring(); }

// vsnprintf tells the size it needs, so at most two passes.
__attribute__((format(printf, 2, 0))) bool formatNarrow(std::string& out, const char* format,
                                                        va_list args) {
  // First pass into a 256-byte stack buffer; vsnprintf returns the full length without the
  // terminator, so a 300-character result gives 300 here and takes the second pass.
  char small[256];
  va_list pass;
  // Each vsnprintf consumes the va_list it gets, so every pass works on a copy and args stays
  // intact for the next one.
  va_copy(pass, args);
  const int needed = std::vsnprintf(small, sizeof small, format, pass);
  va_end(pass);
  if (needed < 0) return false;
  const auto size = static_cast<std::size_t>(needed);
  if (size < sizeof small) {
    out.assign(small, size);
    return true;
  }
  std::string large(size, '\0');
  va_copy(pass, args);
  // size + 1 gives room for the terminator behind the size characters the string holds.
  const int written = std::vsnprintf(large.data(), size + 1, format, pass);
  va_end(pass);
  // A second pass that reports a different length than the first is treated as failure, and out is
  // left untouched.
  if (written != needed) return false;
  out = std::move(large);
  return true;
}

// vswprintf (ISO C) only says "did not fit" (-1), the same answer as for an argument it cannot
// convert; errno tells the two apart (EILSEQ). The bound keeps a failure that reports
// neither from growing the buffer without end.
constexpr std::size_t kMaxWideFormatUnits = std::size_t{1} << 24;

bool formatWide(std::wstring& out, const wchar_t* format, va_list args) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list pass;
    va_copy(pass, args);
    // Cleared so that an EILSEQ left over from an earlier call is not read as this call's answer.
    errno = 0;
    const int written = std::vswprintf(buffer.data(), buffer.size(), format, pass);
    va_end(pass);
    // Success only when the text fits with room for the terminator; a count equal to the buffer
    // size means it was cut.
    if (written >= 0 && static_cast<std::size_t>(written) < buffer.size()) {
      out.assign(buffer.data(), static_cast<std::size_t>(written));
      return true;
    }
    // Some C libraries (mingw-w64's) answer a short buffer with the size they need, as
    // vsnprintf does, and leave the text cut: never read that count past the buffer.
    if (written < 0 && (errno == EILSEQ || buffer.size() >= kMaxWideFormatUnits)) return false;
    // A reported need at or past the bound of 16,777,216 units fails rather than allocating that
    // much.
    if (written >= 0 && static_cast<std::size_t>(written) >= kMaxWideFormatUnits) return false;
    // Grows to the reported count plus one when the library gives one, otherwise doubles: 256,
    // 512, 1024 and so on until the bound.
    buffer.resize(written >= 0 ? static_cast<std::size_t>(written) + 1 : buffer.size() * 2);
  }
}

}  // namespace

CTString::CTString(const wchar_t* text) : m_text(text ? text : L"") {}
CTString::CTString(const char* utf8) : m_text(fromUtf8(utf8)) {}
CTString::CTString(const std::wstring& text) : m_text(text) {}
CTString::CTString(const std::string& utf8) : m_text(text::utf8ToWide(utf8)) {}
CTString::CTString(std::wstring_view text) : m_text(text) {}
CTString::CTString(std::string_view utf8) : m_text(text::utf8ToWide(utf8)) {}

// Converts again on every call, even when the text has not changed, and the new copy replaces the
// one a previous call handed out.
const char* CTString::GetUtf8String() {
  m_utf8 = text::wideToUtf8(m_text);
  return m_utf8.c_str();
}

std::string CTString::toUtf8() const { return text::wideToUtf8(m_text); }

void CTString::clear() noexcept { m_text.clear(); }

CTString& CTString::operator+=(const CTString& text) {
  m_text += text.m_text;
  return *this;
}

CTString& CTString::operator+=(const wchar_t* text) {
  if (text) m_text += text;
  return *this;
}

CTString& CTString::operator+=(const char* utf8) {
  m_text += fromUtf8(utf8);
  return *this;
}

CTString operator+(const CTString& left, const CTString& right) {
  CTString result(left);
  result += right;
  return result;
}

CTString operator+(const CTString& left, const wchar_t* right) {
  CTString result(left);
  result += right;
  return result;
}

CTString operator+(const wchar_t* left, const CTString& right) {
  CTString result(left);
  result += right;
  return result;
}

CTString operator+(const CTString& left, const char* right) {
  CTString result(left);
  result += right;
  return result;
}

CTString operator+(const char* left, const CTString& right) {
  CTString result(left);
  result += right;
  return result;
}

bool CTString::operator==(const wchar_t* text) const noexcept {
  return text ? m_text == text : m_text.empty();
}

// A null pointer converts to empty text, so it equals an empty CTString, as in the wide overload.
bool CTString::operator==(const char* utf8) const { return m_text == fromUtf8(utf8); }

std::size_t CTString::Insert(std::size_t position, const CTString& text) {
  // Copied first: the text may be this object itself.
  const std::wstring inserted = text.m_text;
  m_text.insert(std::min(position, m_text.size()), inserted);
  return m_text.size();
}

std::size_t CTString::Delete(std::size_t position, std::size_t count) {
  // The guard is needed because erase throws on a position past the end; erase itself clamps the
  // count, so Delete(1, 100) on "abcd" leaves "a" and returns 1.
  if (position < m_text.size()) m_text.erase(position, count);
  return m_text.size();
}

bool CTString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = FormatV(format, args);
  va_end(args);
  return ok;
}

bool CTString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = FormatV(format, args);
  va_end(args);
  return ok;
}

bool CTString::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = AppendFormatV(format, args);
  va_end(args);
  return ok;
}

bool CTString::AppendFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = AppendFormatV(format, args);
  va_end(args);
  return ok;
}

// A null format sets the text to empty and succeeds, whereas AppendFormatV with a null format
// leaves the text unchanged.
bool CTString::FormatV(const char* format, va_list args) {
  std::wstring result;
  if (format) {
    std::string utf8;
    if (!formatNarrow(utf8, format, args)) return false;
    result = text::utf8ToWide(utf8);
  }
  m_text = std::move(result);
  return true;
}

bool CTString::FormatV(const wchar_t* format, va_list args) {
  std::wstring result;
  if (format && !formatWide(result, format, args)) return false;
  m_text = std::move(result);
  return true;
}

bool CTString::AppendFormatV(const char* format, va_list args) {
  if (!format) return true;
  std::string utf8;
  if (!formatNarrow(utf8, format, args)) return false;
  m_text += text::utf8ToWide(utf8);
  return true;
}

bool CTString::AppendFormatV(const wchar_t* format, va_list args) {
  if (!format) return true;
  std::wstring result;
  if (!formatWide(result, format, args)) return false;
  m_text += result;
  return true;
}

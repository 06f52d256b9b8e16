#pragma once
// The service's text value: wide text inside, 8-bit text read and given out as UTF-8.
//
// A null pointer passed in anywhere counts as empty text. Positions and lengths count wchar_t
// units (one per character on UTF-32 platforms; a character outside the BMP takes two on
// Windows).
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// Integers built into text as decimals; character types and bool are text or flags, not
// numbers, and are left out on purpose.
template <typename T>
concept CTStringInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                          !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                          !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

class CTString {
 public:
  CTString() = default;
  CTString(const wchar_t* text);
  CTString(const char* utf8);
  CTString(const std::wstring& text);
  CTString(const std::string& utf8);
  CTString(std::wstring_view text);
  CTString(std::string_view utf8);
  template <CTStringInteger T>
  explicit CTString(T value) : m_text(std::to_wstring(value)) {}

  // Valid until the text next changes.
  const wchar_t* GetWString() const noexcept { return m_text.c_str(); }
  const std::wstring& wstr() const noexcept { return m_text; }

  // The text as UTF-8. The converted copy lives in this object until the next call (later
  // changes of the text leave it alone). Not const, as it writes that copy: use toUtf8 on an
  // object other threads may read.
  const char* GetUtf8String();
  std::string toUtf8() const;

  std::size_t length() const noexcept { return m_text.size(); }
  bool empty() const noexcept { return m_text.empty(); }
  void clear() noexcept;

  CTString& operator+=(const CTString& text);
  CTString& operator+=(const wchar_t* text);
  CTString& operator+=(const char* utf8);

  friend CTString operator+(const CTString& left, const CTString& right);
  friend CTString operator+(const CTString& left, const wchar_t* right);
  friend CTString operator+(const wchar_t* left, const CTString& right);
  friend CTString operator+(const CTString& left, const char* right);
  friend CTString operator+(const char* left, const CTString& right);

  bool operator==(const CTString& other) const noexcept { return m_text == other.m_text; }
  bool operator==(const wchar_t* text) const noexcept;
  bool operator==(const char* utf8) const;  // the 8-bit text is read as UTF-8 first

  // Inserts text before `position`; a position past the end appends. Returns the new length.
  std::size_t Insert(std::size_t position, const CTString& text);
  // Removes up to `count` units from `position`; a position at or past the end removes
  // nothing. Returns the new length.
  std::size_t Delete(std::size_t position, std::size_t count = 1);

  // printf-style formatting; the text grows to whatever the result needs. Format replaces the
  // text, AppendFormat appends. The result of an 8-bit format is read as UTF-8 ("%s" arguments
  // pass through byte for byte). A wide format cannot be checked by the compiler, so it must be
  // a literal. The C library converts "%ls" arguments of an 8-bit format, and "%s" arguments of
  // a wide format, through the process locale: use the format of the arguments' own width for
  // non-ASCII text. Returns false, leaving the text unchanged, when the C library rejects the
  // format or an argument.
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Format(const wchar_t* format, ...);
  bool AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool AppendFormat(const wchar_t* format, ...);
  bool FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  bool FormatV(const wchar_t* format, va_list args);
  bool AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  bool AppendFormatV(const wchar_t* format, va_list args);

 private:
  std::wstring m_text;
  std::string m_utf8;  // the copy handed out by GetUtf8String
};

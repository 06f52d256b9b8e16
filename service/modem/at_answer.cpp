/*
 * Splits a modem's raw AT answer into its echo, its information lines and its final result, then
 * reads single values from the information lines alone. parseAtAnswer builds the AtAnswer that
 * informationText and the value readers take. Each value reader refuses an answer whose final
 * result is not Ok.
 */
#include "service/modem/at_answer.h"

namespace modem {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view trimmed(std::wstring_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only ASCII letters are folded; any other character, including non-ASCII letters, compares as
// itself.
wchar_t upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool equalsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool startsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Only an exact trimmed "OK" or "ERROR" counts, and the test is case-sensitive, so "ok" or "OK
// done" stays an information line.
AtFinal finalOf(std::wstring_view line) {
  const std::wstring_view t = trimmed(line);
  if (t == L"OK") return AtFinal::Ok;
  if (t == L"ERROR" || t.starts_with(L"+CME ERROR") || t.starts_with(L"+CMS ERROR")) return AtFinal::Error;
  return AtFinal::None;
}

std::wstring_view withoutLineBreak(std::wstring_view command) {
  while (!command.empty() && (command.back() == L'\r' || command.back() == L'\n')) command.remove_suffix(1);
  return trimmed(command);
}

}  // namespace

AtAnswer parseAtAnswer(std::wstring_view answer, std::wstring_view command) {
  std::vector<std::wstring_view> raw;
  std::size_t start = 0;
  // The loop runs one past the end so the text after the last line break also becomes a line.
  // "A\r\nB" yields "A" and "B", and a "\r\n" pair only produces empty pieces that the blank test
  // drops.
  for (std::size_t i = 0; i <= answer.size(); ++i) {
    if (i == answer.size() || answer[i] == L'\r' || answer[i] == L'\n') {
      std::wstring_view line = answer.substr(start, i - start);
      while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
      if (!trimmed(line).empty()) raw.push_back(line);
      start = i + 1;
    }
  }

  AtAnswer out;
  std::size_t first = 0;
  std::size_t last = raw.size();
  if (!raw.empty()) {
    const std::wstring_view sent = withoutLineBreak(command);
    const std::wstring_view head = trimmed(raw.front());
    // With no command to compare, any first line that starts with "AT" is taken as the echo, so a
    // first line "AT+CSQ" sets echoed and first = 1.
    const bool echo = sent.empty() ? startsWithNoCase(head, L"AT") : equalsNoCase(head, sent);
    if (echo) {
      out.echoed = true;
      first = 1;
    }
  }
  // Guards against an answer that is only the echo, so the echo line is never also read as the
  // final line.
  if (last > first) {
    const AtFinal final = finalOf(raw[last - 1]);
    if (final != AtFinal::None) {
      out.final = final;
      out.finalLine = std::wstring(trimmed(raw[last - 1]));
      // Removing the final line leaves lines holding information only. An answer without OK or
      // ERROR keeps every line, and final stays None.
      --last;
    }
  }
  for (std::size_t i = first; i < last; ++i) out.lines.emplace_back(raw[i]);
  return out;
}

std::wstring informationText(const AtAnswer& answer) {
  std::wstring text;
  for (std::size_t i = 0; i < answer.lines.size(); ++i) {
    if (i > 0) text += L"\r\n";
    text += answer.lines[i];
  }
  return text;
}

std::optional<std::wstring> quotedValue(const AtAnswer& answer, std::wstring_view key) {
  if (answer.final != AtFinal::Ok) return std::nullopt;
  const std::wstring text = informationText(answer);
  // The key test is a substring search over the joined lines, so "+CPIN" also matches "+CPIN2".
  // The value is the first quoted text, wherever the key sits.
  if (key.empty() || text.find(key) == std::wstring::npos) return std::nullopt;
  const std::size_t open = text.find(L'"');
  if (open == std::wstring::npos) return std::nullopt;
  const std::size_t close = text.find(L'"', open + 1);
  // Adjacent quotes give an empty value, which is reported as nothing rather than "".
  if (close == std::wstring::npos || close == open + 1) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

std::optional<std::wstring> iccidOf(const AtAnswer& answer) {
  if (answer.final != AtFinal::Ok || answer.lines.empty()) return std::nullopt;
  const std::wstring& line = answer.lines.front();
  const std::size_t colon = line.find(L':');
  const std::wstring_view value =
      colon == std::wstring::npos ? std::wstring_view(line) : std::wstring_view(line).substr(colon + 1);
  std::wstring iccid;
  for (wchar_t c : value) {
    if (c != L' ') iccid.push_back(c);
  }
  if (iccid.empty()) return std::nullopt;
  return iccid;
}

std::optional<std::wstring> imsiOf(const AtAnswer& answer) {
  if (answer.final != AtFinal::Ok || answer.lines.empty()) return std::nullopt;
  const std::wstring_view imsi = trimmed(answer.lines.front());
  if (imsi.empty()) return std::nullopt;
  return std::wstring(imsi);
}

int mccMncLengthOf(const AtAnswer& answer) {
  if (answer.final != AtFinal::Ok) return 0;
  // Both searches run over the joined lines, so the digit and quote may come from any information
  // line.
  const std::wstring text = informationText(answer);
  // The test for 3 comes first: an answer holding both means a three-digit MNC.
  if (text.find(L"3\"") != std::wstring::npos) return 6;
  if (text.find(L"2\"") != std::wstring::npos) return 5;
  return 0;
}

}  // namespace modem

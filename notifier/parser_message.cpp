#include "notifier/parser_message.h"

#include "common/text_conversion.h"

namespace notifier {

namespace {

// The number at the start of the text, blanks skipped; -1 when there is none. Digits beyond
// what a percentage can be saturate instead of overflowing.
int leadingNumber(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  if (i == text.size() || text[i] < L'0' || text[i] > L'9') return kParsedText;
  long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > 1000000) value = 1000000;
  }
  return static_cast<int>(value);
}

}  // namespace

int ParserMessage(const std::wstring& message, NotificationLog& log) {
  log.write("ParserMessage", "Parser message: %s", text::wideToUtf8(message).c_str());
  if (message.find(L"Close APP") != std::wstring::npos) return kParsedCloseApp;
  if (message.find(L"echo") != std::wstring::npos) return kParsedEcho;
  if (message.find(L'%') != std::wstring::npos) return leadingNumber(message);
  if (message.find(L"Update complete!") != std::wstring::npos) return 100;
  return kParsedText;
}

}  // namespace notifier

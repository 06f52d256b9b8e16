/*
 * Splits a command line the way a Windows program's arguments are split, and quotes one argument
 * so that splitting gives it back unchanged. The program name is taken as it stands, up to its
 * closing quote or the first blank. Each later argument follows the backslash rules: before a
 * quote, 2n backslashes give n and the quote opens or closes a quoted part, while 2n+1 give n and
 * a literal quote.
 */
#include "os/service_command_line.h"

namespace os {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> arguments;
  std::size_t at = 0;
  const std::size_t end = commandLine.size();
  while (at < end && isBlank(commandLine[at])) ++at;
  if (at == end) return arguments;

  // The program: no escapes, so "C:\Program Files\X\" keeps its backslashes.
  std::wstring program;
  if (commandLine[at] == L'"') {
    ++at;
    while (at < end && commandLine[at] != L'"') program += commandLine[at++];
    if (at < end) ++at;  // the closing quote
  } else {
    while (at < end && !isBlank(commandLine[at])) program += commandLine[at++];
  }
  arguments.push_back(std::move(program));

  while (at < end && isBlank(commandLine[at])) ++at;
  while (at < end) {
    std::wstring argument;
    std::size_t backslashes = 0;
    // Odd: inside a quoted part.
    unsigned quotes = 0;
    while (at < end) {
      const wchar_t c = commandLine[at];
      if (isBlank(c) && quotes == 0) break;
      if (c == L'\\') {
        argument += c;
        ++backslashes;
        ++at;
        continue;
      }
      if (c != L'"') {
        argument += c;
        backslashes = 0;
        ++at;
        continue;
      }
      // With even backslashes, `a\\"b"` gives `a\b`; with odd ones, `a\"b` gives `a"b`.
      if (backslashes % 2 == 0) {
        argument.erase(argument.size() - backslashes / 2);
        ++quotes;
      } else {
        argument.erase(argument.size() - backslashes / 2 - 1);
        argument += L'"';
      }
      backslashes = 0;
      ++at;
      // A run of quotes: every third one (counting the quote that opened the part) is a
      // literal quote.
      while (at < end && commandLine[at] == L'"') {
        if (++quotes == 3) {
          argument += L'"';
          quotes = 0;
        }
        ++at;
      }
      // A closing quote that is not followed by another quote leaves the quoted part.
      if (quotes == 2) quotes = 0;
    }
    arguments.push_back(std::move(argument));
    while (at < end && isBlank(commandLine[at])) ++at;
  }
  return arguments;
}

// Arguments that are empty or contain a blank or quote are quoted, so an empty one becomes `""`.
// Backslashes are doubled only before a quote or the closing quote: `a b\` becomes `"a b\\"`.
std::wstring quoteCommandLineArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace os

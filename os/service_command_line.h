#pragma once
// A Windows command line split into its arguments the way CommandLineToArgvW does it; the SCM
// reads a service's binary path this way: the program, then its arguments.
#include <string>
#include <vector>

namespace os {

// The first argument (the program) ends at the closing quote when it starts with one, else at
// the first blank or tab; no escapes apply inside it. Every later argument follows the C
// runtime rules: blanks and tabs separate outside quotes, quotes group, 2n backslashes before
// a quote give n backslashes and the quote groups, 2n+1 give n backslashes and a literal
// quote, backslashes elsewhere are literal, and a quote doubled inside a quoted part is a
// literal quote. An empty or blank command line gives no arguments.
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine);

// The inverse for one later argument: quoted (with escapes) only when it is empty or holds a
// blank, a tab or a quote. Joining quoted arguments with blanks gives back the same split.
std::wstring quoteCommandLineArgument(const std::wstring& argument);

}  // namespace os

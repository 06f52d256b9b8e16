#pragma once
// The modem's answers to AT commands, read the way the modem frames them:
//
//   [\r\n] [echo of the command \r\n] {\r\n information line \r\n} \r\n OK|ERROR \r\n
//
// A modem with echo on repeats the command first; verbose result codes put a blank line
// around every line; some modems leave out the leading "\r\n". The readers of the ICCID, the
// IMSI, the administrative data and quoted values take the information lines only, never the
// first bytes of the answer, so an echo or a leading line break cannot shift a value.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modem {

enum class AtFinal {
  None,   // no final result line: a cut or unframed answer
  Ok,     // "OK"
  Error,  // "ERROR", "+CME ERROR: ..." or "+CMS ERROR: ..."
};

struct AtAnswer {
  bool echoed = false;             // the first line repeated the command
  std::vector<std::wstring> lines; // information lines, in order, without line breaks
  AtFinal final = AtFinal::None;
  std::wstring finalLine;          // the final result line as the modem wrote it
};

// Splits an answer into its lines (at "\r\n", "\n" or "\r"; blank lines dropped, blanks around
// a line kept except the trailing ones). The first line is an echo when it equals `command`
// (without its line break, case-insensitive) or, for an unknown command, starts with "AT".
// The last line is the final result when it is one of the result codes.
AtAnswer parseAtAnswer(std::wstring_view answer, std::wstring_view command = {});

// The information lines joined with "\r\n".
std::wstring informationText(const AtAnswer& answer);

// The text between the first two double quotation marks of the information lines, when `key`
// occurs in them (case-sensitive) and the answer ended in OK; nothing otherwise. The first
// quoted value is taken even when the key follows it.
std::optional<std::wstring> quotedValue(const AtAnswer& answer, std::wstring_view key);

// ICCID: the first information line's text after its first ':' (the whole line when it has
// none), every space removed. Nothing unless the answer ended in OK and a value is left.
std::optional<std::wstring> iccidOf(const AtAnswer& answer);

// IMSI: the first information line, trimmed. Nothing unless the answer ended in OK.
std::optional<std::wstring> imsiOf(const AtAnswer& answer);

// The MCC-MNC length the SIM's administrative data gives (answer to
// "at+crsm=176,28589,0,0,4"): 6 when the information holds the digit 3 right before a double
// quotation mark, else 5 for the digit 2, else 0. Only an answer ending in OK counts.
int mccMncLengthOf(const AtAnswer& answer);

}  // namespace modem

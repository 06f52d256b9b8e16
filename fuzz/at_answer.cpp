// The AT answer readers on arbitrary modem bytes: framing, echo, final result and every value
// reader must stay inside the answer whatever it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_conversion.h"
#include "service/modem/at_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first line doubles as the command the answer is read against.
  const std::size_t cut = bytes.find('\n');
  const std::wstring command = text::widenModemBytes(bytes.substr(0, cut == std::string_view::npos ? 0 : cut + 1));
  const std::wstring answer = text::widenModemBytes(bytes);
  for (const std::wstring& sent : {std::wstring(), command}) {
    const modem::AtAnswer parsed = modem::parseAtAnswer(answer, sent);
    (void)modem::informationText(parsed);
    (void)modem::quotedValue(parsed, L"GTTASARVER");
    (void)modem::quotedValue(parsed, L"+");
    (void)modem::iccidOf(parsed);
    (void)modem::imsiOf(parsed);
    (void)modem::mccMncLengthOf(parsed);
  }
  return 0;
}

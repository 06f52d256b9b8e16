/*
 * Carries AT commands to the modem inside set commands of the AT-tunnel device service and turns
 * the answer bytes back into wide text. VEXEL_ATTUNNEL_MBIM_Extension does the exchange into a
 * caller's buffer. SendAtCommand and getAtcmdRespValue wrap it with a buffer of kAtResponseChars.
 * getAtcmdRespValue then parses the answer with parseAtAnswer and returns its first quoted value.
 */
#include "service/modem/at_tunnel.h"

#include <array>
#include <cstring>
#include <string_view>

#include "common/text_conversion.h"
#include "service/mbim/device_service_id.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/at_answer.h"
#include "service/worker/tracing.h"

// Wide text goes into the trace as UTF-8 through "%s": the trace formatter's "%ls" depends on
// the process locale, and a modem answer may hold any byte.
HRESULT VEXEL_ATTUNNEL_MBIM_Extension(const wchar_t* atCommand, wchar_t* response) {
  WriteTraceLine("VEXEL_ATTUNNEL_MBIM_Extension : ++\n");
  std::array<unsigned char, kAtAnswerBytes> payload{};
  std::array<unsigned char, kAtAnswerBytes> answer{};
  unsigned long responseLength = 0;
  if (atCommand == nullptr || response == nullptr) {
    WriteTraceLine("VEXEL_ATTUNNEL_MBIM_Extension : invalid argument\n");
    return E_INVALIDARG;
  }

  const std::string command = text::wideToUtf8(atCommand);
  // The limit counts UTF-8 bytes, not wide characters, so a 4095-character command holding any
  // non-ASCII character is refused.
  if (command.size() > kAtCommandBytes) {
    // Cutting it would send a different command; nothing is sent.
    WriteTraceLine("VEXEL_ATTUNNEL_MBIM_Extension : AT command too long: %zu\n", command.size());
    return E_INVALIDARG;
  }
  WriteTraceLine("VEXEL_ATTUNNEL_MBIM_Extension : AT command: %s\n", command.c_str());
  // payload starts zero-filled, but only command.size() bytes are sent, so no terminator goes with
  // the command.
  std::memcpy(payload.data(), command.data(), command.size());

  std::wstring interfaceId = DetectedInterfaceId();
  std::wstring serviceId = kAtTunnelServiceId;
  const long hr = SetCommand(interfaceId.data(), serviceId.data(), kAtTunnelCommandId,
                             static_cast<unsigned long>(command.size()), payload.data(),
                             &responseLength, answer.data(), kAtTunnelTimeoutMs);
  if (hr != S_OK) return static_cast<HRESULT>(hr);

  // An empty answer is reported as E_OUTOFMEMORY. A length over 4096 is larger than both answer
  // and the response buffer, so neither case is copied.
  if (responseLength == 0 || responseLength > kAtAnswerBytes) {
    WriteTraceLine("VEXEL_ATTUNNEL_MBIM_Extension : SetCommand ulResponseLength is INVILED: %lu\n",
                   responseLength);
    return E_OUTOFMEMORY;
  }

  // Byte for byte, whatever the process locale: each answer byte is one wide character.
  const std::wstring wide = text::widenModemBytes(
      std::string_view(reinterpret_cast<const char*>(answer.data()), responseLength));
  std::memcpy(response, wide.data(), wide.size() * sizeof(wchar_t));
  // response must hold kAtResponseChars wide characters: a full 4096-byte answer widens to 4096
  // characters plus this terminator.
  response[wide.size()] = L'\0';

  WriteTraceLine("VEXEL_ATTUNNEL_MBIM_Extension : --\n");
  return S_OK;
}

HRESULT SendAtCommand(const std::wstring& atCommand, std::wstring& answer) {
  answer.clear();
  std::wstring buffer(kAtResponseChars, L'\0');
  const HRESULT hr = VEXEL_ATTUNNEL_MBIM_Extension(atCommand.c_str(), buffer.data());
  // Assigning from c_str stops at the first NUL, so an answer holding a zero byte is cut there. On
  // failure answer stays empty.
  if (hr == S_OK) answer.assign(buffer.c_str());
  return hr;
}

std::wstring getAtcmdRespValue(const std::wstring& atCommand, const std::wstring& key) {
  std::wstring buffer(kAtResponseChars, L'\0');
  // This wrapper checks the MBIM connection before sending; SendAtCommand goes straight to the
  // tunnel.
  if (CheckMbimInterfaceConnected() != 1) {
    WriteTraceLine("getAtcmdRespValue : MBIM connect failed.\n");
    return L"";
  }
  const HRESULT hr = VEXEL_ATTUNNEL_MBIM_Extension(atCommand.c_str(), buffer.data());
  if (hr != S_OK) {
    WriteTraceLine("getAtcmdRespValue : VEXEL_ATTUNNEL_MBIM_Extension FAILED 3: 0x%x\n",
                   static_cast<unsigned>(hr));
    return L"";
  }
  const std::wstring answer(buffer.c_str());
  const std::string answerText = text::wideToUtf8(answer);
  WriteTraceLine("getAtcmdRespValue : wstr_at_rsp: %s\n", answerText.c_str());

  // Passing atCommand lets parseAtAnswer recognise and drop the echo. Otherwise the command's own
  // text, with its key and any quotes, would be searched as information.
  const modem::AtAnswer parsed = modem::parseAtAnswer(answer, atCommand);
  if (key.empty() || modem::informationText(parsed).find(key) == std::wstring::npos) {
    WriteTraceLine("getAtcmdRespValue : Key not found, at response: %s\n", answerText.c_str());
    return L"";
  }
  if (parsed.final != modem::AtFinal::Ok) {
    WriteTraceLine("getAtcmdRespValue : at response not OK: %s\n", answerText.c_str());
    return L"";
  }
  const std::optional<std::wstring> value = modem::quotedValue(parsed, key);
  if (!value) return L"";
  WriteTraceLine("getAtcmdRespValue : wstr_at_rsp: %s\n", text::wideToUtf8(*value).c_str());
  return *value;
}

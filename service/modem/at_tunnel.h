#pragma once
// The AT command tunnel: AT commands travel as the payload of a set command of the modem
// vendor's AT-tunnel device service, and the modem's textual answer comes back as the payload
// of its completion. Every AT exchange of the service goes through these functions.
#include <cstddef>
#include <string>

#include "common/win32_types.h"

// The AT-tunnel device service is kAtTunnelServiceId (service/mbim/device_service_id.h).
inline constexpr unsigned long kAtTunnelCommandId = 1;
inline constexpr unsigned long kAtTunnelTimeoutMs = 6000;
// The most answer bytes the modem sends, and the most command bytes (the command's 4096-byte
// conversion buffer less its terminator).
inline constexpr std::size_t kAtAnswerBytes = 4096;
inline constexpr std::size_t kAtCommandBytes = 4095;
// The response buffer a caller passes: a whole answer of 4096 bytes and its terminator.
inline constexpr std::size_t kAtResponseChars = kAtAnswerBytes + 1;

// Sends one AT command (NUL-terminated, ending in "\r\n") and waits up to 6000 ms for the
// answer. On S_OK `response` - kAtResponseChars wide characters - holds the answer, one wide
// character per answer byte, NUL-terminated. Any other result is the absence of an answer:
// SetCommand's result, E_OUTOFMEMORY for an empty answer, E_INVALIDARG for a null argument or
// a command longer than 4095 UTF-8 bytes (nothing is sent then).
HRESULT VEXEL_ATTUNNEL_MBIM_Extension(const wchar_t* atCommand, wchar_t* response);

// The same with strings; `answer` is cleared first and holds the answer on S_OK.
HRESULT SendAtCommand(const std::wstring& atCommand, std::wstring& answer);

// The first quoted value of the answer to `atCommand`, when `key` occurs in its information
// lines and the modem answered OK; "" on any failure (each with its trace line).
std::wstring getAtcmdRespValue(const std::wstring& atCommand, const std::wstring& key);

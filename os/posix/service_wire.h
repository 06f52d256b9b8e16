#pragma once
// What the stand-in and a service process say to each other over their sockets.
//
// Start (the new process to the starter's start socket):
//   Hello    "SKH1" u64 runId                         the dispatcher listens for controls
//   Welcome  "SKW1" text serviceName, u32 count, text arguments...
// Control (a client to the service's control socket, one connection per control):
//   Request  "SKC1" u64 runId, u32 control, u32 eventType, u32 size, event data
//   Reply    "SKR1" u32 result                        after the handler returned
// Numbers little-endian; text is u32 byte count and UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os::scm {

inline constexpr std::size_t kMaxFrameBytes = 1 << 20;

struct Hello {
  std::uint64_t runId = 0;
};
struct Welcome {
  std::wstring serviceName;
  std::vector<std::wstring> arguments;
};
struct ControlRequest {
  std::uint64_t runId = 0;
  DWORD control = 0;
  DWORD eventType = 0;
  std::vector<std::uint8_t> eventData;
};
struct ControlReply {
  DWORD result = 0;
};

std::string encode(const Hello& message);
std::string encode(const Welcome& message);
std::string encode(const ControlRequest& message);
std::string encode(const ControlReply& message);
// false when the bytes are not a whole message of that kind.
bool decode(const std::string& bytes, Hello& message);
bool decode(const std::string& bytes, Welcome& message);
bool decode(const std::string& bytes, ControlRequest& message);
bool decode(const std::string& bytes, ControlReply& message);

}  // namespace os::scm

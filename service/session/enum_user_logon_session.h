#pragma once
// Which terminal-services session is active, if any: the one question that decides whether
// anything may be shown to a person.
#include <cstdint>

class EnumUserLogonSession {
 public:
  // The id of the first session in the active state; 0 when none is active or the sessions
  // cannot be enumerated (traced).
  static std::uint32_t GetCurrentSessionId();
};

#pragma once
// Starts a tool program in the logged-on user's session (the active console session, as that
// session's user, with that session's environment) and waits for it a bounded time.
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace imagematch {

inline constexpr DWORD kToolWaitMs = 30000;

// The program by absolute path with its arguments, each passed as it is (no shell). True when
// the program started and ended within the wait; its exit code is then in *exitCode.
bool runToolInUserSession(const std::string& program, const std::vector<std::string>& arguments,
                          DWORD* exitCode = nullptr);

}  // namespace imagematch

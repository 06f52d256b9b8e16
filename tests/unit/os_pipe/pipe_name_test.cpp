/*
 * Checks how pipe names become socket paths under the machine root. Malformed names are refused by
 * the server, the client, waitNamedPipe and pipeSocketPath alike. The pipe prefix matches in any
 * case. Waiting for an absent server ends at its time-out. A connection that was never opened
 * refuses all work.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/pipe.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"

namespace {

using skerry::test::TempMachineRoot;

TEST(PipeName, NamesThatLeaveThePipeFolderOrDoNotFitAreRefused) {
  TempMachineRoot machine;
  // Refused forms: an empty name, the bare prefix, dot and dot-dot parts, slashes, a drive or
  // remote-host prefix, an embedded NUL, and 81 characters, one past the 80 accepted below. The
  // NUL entry passes its length of 12, so the NUL is kept in the string.
  const std::wstring names[] = {
      L"",
      L"\\\\.\\pipe\\",
      L"\\\\.\\pipe\\.",
      L"\\\\.\\pipe\\..",
      L"\\\\.\\pipe\\..\\..\\etc",
      L"\\\\.\\pipe\\a..b",
      L"\\\\.\\pipe\\a/b",
      L"\\\\.\\pipe\\/tmp/x",
      L"C:\\pipe\\Name",
      L"\\\\server\\pipe\\Name",
      std::wstring(L"\\\\.\\pipe\\a\0b", 12),
      L"\\\\.\\pipe\\" + std::wstring(81, L'n'),
  };
  for (const auto& name : names) {
    const std::string shown(name.begin(), name.end());
    os::PipeServer server;
    EXPECT_EQ(os::PipeServer::create(name, server), ERROR_INVALID_PARAMETER) << shown;
    os::PipeConnection client;
    EXPECT_EQ(os::connectPipe(name, client), ERROR_INVALID_PARAMETER) << shown;
    EXPECT_EQ(os::waitNamedPipe(name, 0), ERROR_INVALID_PARAMETER) << shown;
    // pipeSocketPath gives no path for any name the other calls refuse.
    EXPECT_EQ(os::pipeSocketPath(name), "") << shown;
  }
}

TEST(PipeName, ThePipePrefixIgnoresCaseAndTheNameKeepsIt) {
  TempMachineRoot machine;
  // "PIPE" in capitals is still taken as the prefix, while the name part keeps its own case in the
  // path.
  EXPECT_EQ(os::pipeSocketPath(L"\\\\.\\PIPE\\SkerryServicePipe"),
            machine.path() + "/run/pipe/SkerryServicePipe");
  // 80 characters is the longest name accepted, one short of the refused case above.
  EXPECT_EQ(os::pipeSocketPath(L"\\\\.\\pipe\\" + std::wstring(80, L'n')),
            machine.path() + "/run/pipe/" + std::string(80, 'n'));
}

TEST(PipeName, WaitingForAMissingServerEndsAtTheTimeOut) {
  TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.01);
  const std::wstring pipe = L"\\\\.\\pipe\\SkerryServicePipe";
  // A time-out of 0 reports the missing server at once, while 2000 waits the whole scaled time,
  // about 20 real ms, and then reports ERROR_SEM_TIMEOUT.
  EXPECT_EQ(os::waitNamedPipe(pipe, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::waitNamedPipe(pipe, 2000), ERROR_SEM_TIMEOUT);
  os::PipeConnection client;
  EXPECT_EQ(os::connectPipe(pipe, client), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(client.isOpen());

  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(pipe, server), ERROR_SUCCESS);
  EXPECT_EQ(os::waitNamedPipe(pipe, 2000), ERROR_SUCCESS);
}

TEST(PipeName, AClosedConnectionRefusesWork) {
  // A default-built connection and a default-built server were never opened, so every call reports
  // ERROR_INVALID_HANDLE, and the peer pid is 0.
  os::PipeConnection connection;
  std::vector<std::uint8_t> message;
  EXPECT_EQ(connection.readMessage(message, 16), ERROR_INVALID_HANDLE);
  EXPECT_EQ(connection.write("x", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(connection.peerProcessId(), 0u);
  os::PipeServer server;
  EXPECT_EQ(server.accept(connection), ERROR_INVALID_HANDLE);
}

}  // namespace

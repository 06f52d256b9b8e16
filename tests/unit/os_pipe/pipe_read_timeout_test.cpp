// A read on a pipe connection is bounded: by its time-out, and by the accepting server's stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "os/pipe.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"

namespace {

using skerry::test::ScaledClock;
using skerry::test::TempMachineRoot;

const std::wstring kPipe = L"\\\\.\\pipe\\SkerryServicePipe";

struct Accepted {
  os::PipeServer server;
  os::PipeConnection client;
  os::PipeConnection connection;
};

void connectAndAccept(Accepted& pair) {
  ASSERT_EQ(os::PipeServer::create(kPipe, pair.server), ERROR_SUCCESS);
  ASSERT_EQ(os::connectPipe(kPipe, pair.client), ERROR_SUCCESS);
  ASSERT_EQ(pair.server.accept(pair.connection), ERROR_SUCCESS);
}

TEST(PipeReadTimeOut, ASilentOrUnfinishedClientEndsTheReadAtTheTimeOut) {
  TempMachineRoot machine;
  ScaledClock clock(0.01);  // 5000 documented ms: 50 real ms
  struct Case {
    const char* what;
    std::vector<std::uint8_t> sent;
  } cases[] = {{"silent", {}}, {"a part of a frame", std::vector<std::uint8_t>(100, 0x41)}};
  for (const Case& c : cases) {
    Accepted pair;
    connectAndAccept(pair);
    if (!c.sent.empty()) {
      ASSERT_EQ(pair.client.write(c.sent.data(), c.sent.size()), ERROR_SUCCESS);
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(pair.connection.readMessage(bytes, 512, 5000), static_cast<DWORD>(ERROR_SEM_TIMEOUT)) << c.what;
    EXPECT_EQ(bytes, c.sent) << c.what;
  }
}

TEST(PipeReadTimeOut, AMessageThatEndsInTimeIsReadWhole) {
  TempMachineRoot machine;
  Accepted pair;
  connectAndAccept(pair);
  const std::vector<std::uint8_t> sent(256, 0x5A);
  ASSERT_EQ(pair.client.write(sent.data(), sent.size()), ERROR_SUCCESS);
  pair.client.close();
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(pair.connection.readMessage(bytes, 512, 5000), ERROR_SUCCESS);
  EXPECT_EQ(bytes, sent);
}

TEST(PipeReadTimeOut, TheServersStopEndsABlockedReadWithoutATimeOut) {
  TempMachineRoot machine;
  Accepted pair;
  connectAndAccept(pair);
  DWORD result = ERROR_SUCCESS;
  std::thread reader([&] {
    std::vector<std::uint8_t> bytes;
    result = pair.connection.readMessage(bytes, 512);
  });
  // Whether the reader blocked already or not, the stop ends its read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pair.server.stop();
  reader.join();
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // A client's own reads have no server to stop them: they still see the peer's data.
  std::vector<std::uint8_t> bytes;
  const std::uint8_t byte = 1;
  ASSERT_EQ(pair.connection.write(&byte, 1), ERROR_SUCCESS);
  EXPECT_EQ(pair.client.readMessage(bytes, 1, 5000), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{byte});
}

}  // namespace

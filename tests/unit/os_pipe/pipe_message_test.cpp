/*
 * Exercises the pipe as whole messages: a server created under a pipe name accepts connections,
 * and each connection reads one message up to a byte limit and reports its peer's process and
 * user. The clients are this process itself, a second thread or a built helper program. Each test
 * builds a fresh TempMachineRoot before its server. In most tests the client connects, writes and
 * closes before the server calls accept, so a connection made early is queued and its data is kept
 * until read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "os/pipe.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"

namespace {

using skerry::test::TempMachineRoot;

// Each test creates its own server under this name after building a fresh TempMachineRoot.
const std::wstring kPipe = L"\\\\.\\pipe\\SkerryServicePipe";

// The service's frame: UTF-16LE text, zero padded to 256 bytes.
std::vector<std::uint8_t> frame(const std::string& ascii) {
  // Every byte starts at zero, so an unused tail and every odd byte stay zero.
  std::vector<std::uint8_t> bytes(256, 0);
  // Each character goes to the even byte, the low half of its UTF-16LE unit. "UI START" has 8
  // characters, so it fills bytes 0, 2, …, 14; bytes 16 to 255 stay zero.
  for (std::size_t i = 0; i < ascii.size(); ++i) bytes[2 * i] = static_cast<std::uint8_t>(ascii[i]);
  return bytes;
}

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The value wraps to 8 bits; for example, i = 37 gives 260, stored as 4. Neighbouring bytes
  // differ, so a cut or shifted message does not compare equal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// Connects, writes the bytes and closes, as a client in this process.
void sendMessage(const std::vector<std::uint8_t>& bytes) {
  os::PipeConnection client;
  // ASSERT_EQ in a void helper returns from the helper only, so the calling test goes on and fails
  // later at accept or at the read.
  ASSERT_EQ(os::connectPipe(kPipe, client), ERROR_SUCCESS);
  EXPECT_TRUE(client.isOpen());
  EXPECT_EQ(client.write(bytes.data(), bytes.size()), ERROR_SUCCESS);
  // The client closes before the server accepts, so the server must keep the written bytes for a
  // connection it has not accepted yet.
  client.close();
  EXPECT_FALSE(client.isOpen());
}

TEST(PipeMessage, AFrameArrivesWholeAndNamesTheClientProcess) {
  TempMachineRoot machine;
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  sendMessage(frame("UI START"));

  os::PipeConnection connection;
  ASSERT_EQ(server.accept(connection), ERROR_SUCCESS);
  std::vector<std::uint8_t> message;
  // The limit of 512 is above the 256-byte frame, so the whole frame is returned with success.
  EXPECT_EQ(connection.readMessage(message, 512), ERROR_SUCCESS);
  EXPECT_EQ(message, frame("UI START"));
  // Both ends are in this process, so the peer's pid equals our own, and its user must be the one
  // processUserId reports for us.
  EXPECT_EQ(connection.peerProcessId(), os::currentProcessId());
  std::uint32_t ownUser = 0;
  ASSERT_TRUE(os::processUserId(os::currentProcessId(), ownUser));
  EXPECT_EQ(connection.peerUserId(), ownUser);
}

TEST(PipeMessage, ReadsAreBoundedByTheirLimit) {
  TempMachineRoot machine;
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  // For each case, the expected result and the number of bytes kept in the message after the read.
  struct Case {
    std::size_t sent;
    std::size_t limit;
    DWORD expected;
    std::size_t kept;
  } cases[] = {
      {1, 512, ERROR_SUCCESS, 1},
      {256, 256, ERROR_SUCCESS, 256},
      {300, 256, ERROR_MORE_DATA, 256},
      {0, 512, ERROR_BROKEN_PIPE, 0},
  };
  // Case by case: 1 byte under a limit of 512 succeeds; 256 bytes at a limit of 256 succeeds, so
  // the limit is inclusive; 300 bytes over 256 gives ERROR_MORE_DATA and keeps the first 256; a
  // client that sends nothing and closes gives ERROR_BROKEN_PIPE and an empty message.
  for (const auto& c : cases) {
    sendMessage(pattern(c.sent));
    os::PipeConnection connection;
    ASSERT_EQ(server.accept(connection), ERROR_SUCCESS);
    std::vector<std::uint8_t> message;
    EXPECT_EQ(connection.readMessage(message, c.limit), c.expected) << c.sent;
    auto expected = pattern(c.sent);
    // Cuts the expected pattern to the bytes the read is meant to keep, e.g. 300 down to 256.
    expected.resize(c.kept);
    EXPECT_EQ(message, expected) << c.sent;
    // Closes each accepted connection before the next case sends on the same server.
    connection.close();
  }
}

// The client writes 1 MiB from its own thread, because a write this large can't be counted on to
// finish before the server starts reading.
TEST(PipeMessage, ALargeMessageFromAnotherThreadArrivesWhole) {
  TempMachineRoot machine;
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  const auto bytes = pattern(1 << 20);
  std::thread client([&] { sendMessage(bytes); });
  os::PipeConnection connection;
  ASSERT_EQ(server.accept(connection), ERROR_SUCCESS);
  std::vector<std::uint8_t> message;
  // A limit one byte above the message size lets the whole message arrive without ERROR_MORE_DATA.
  EXPECT_EQ(connection.readMessage(message, bytes.size() + 1), ERROR_SUCCESS);
  // Joins only after the read, since the client's write may need the reader to drain it.
  client.join();
  EXPECT_EQ(message, bytes);
}

TEST(PipeMessage, BothEndsCanWriteAndTheClientSeesTheServerProcess) {
  TempMachineRoot machine;
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  os::PipeConnection client;
  ASSERT_EQ(os::connectPipe(kPipe, client), ERROR_SUCCESS);
  // The client connects before accept and can already name its peer; here the peer is this same
  // process.
  EXPECT_EQ(client.peerProcessId(), os::currentProcessId());
  os::PipeConnection connection;
  ASSERT_EQ(server.accept(connection), ERROR_SUCCESS);
  const auto reply = frame("echo");
  EXPECT_EQ(connection.write(reply.data(), reply.size()), ERROR_SUCCESS);
  // The server closes right after writing, yet the client still reads the reply that was already
  // sent.
  connection.close();
  std::vector<std::uint8_t> message;
  EXPECT_EQ(client.readMessage(message, 512), ERROR_SUCCESS);
  EXPECT_EQ(message, reply);
  // The server has gone: writing now fails instead of raising a signal.
  DWORD written = ERROR_SUCCESS;
  // Keeps writing, at most 100 times, until a write fails, because a first write after the peer
  // closed may still succeed.
  for (int i = 0; i < 100 && written == ERROR_SUCCESS; ++i) written = client.write(reply.data(), reply.size());
  EXPECT_EQ(written, ERROR_NO_DATA);
}

TEST(PipeMessage, AClientProcessIsNamedByItsProcessId) {
  TempMachineRoot machine;
  // At a scale of 0.01, the 500000 ms wait below lasts about five real seconds.
  skerry::test::ScaledClock clock(0.01);
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  const std::string program = skerry::test::builtBinary("pipe_frame_client");
  os::ProcessStartInfo info;
  info.path = std::wstring(program.begin(), program.end());
  // The helper is given the pipe name and the text to send.
  info.arguments = {kPipe, L"SVC alive?"};
  os::Process client;
  ASSERT_EQ(os::Process::start(info, client), ERROR_SUCCESS);

  // The client first tests for the pipe, which shows up as a connection without data.
  std::vector<std::uint8_t> message;
  DWORD read = ERROR_BROKEN_PIPE;
  os::PipeConnection connection;
  // Accepts until a connection carries data. Each empty probe ends in ERROR_BROKEN_PIPE, and every
  // accepted connection must come from the helper's pid.
  while (read == ERROR_BROKEN_PIPE) {
    ASSERT_EQ(server.accept(connection), ERROR_SUCCESS);
    EXPECT_EQ(connection.peerProcessId(), client.pid());
    read = connection.readMessage(message, 512);
    connection.close();
  }
  EXPECT_EQ(read, ERROR_SUCCESS);
  // The helper frames its text the same way as frame().
  EXPECT_EQ(message, frame("SVC alive?"));
  ASSERT_EQ(client.wait(500000), WAIT_OBJECT_0);
  // Starts at 1 so that an exit code left unfilled cannot pass as 0.
  DWORD code = 1;
  EXPECT_EQ(client.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 0u);
}

}  // namespace

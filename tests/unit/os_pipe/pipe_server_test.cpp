/*
 * Covers a pipe server's life: stop ends a blocked accept and every later one, a second server for
 * a live name is refused, and the server's socket file exists only while the server does. A socket
 * left by a killed server, or a plain file under the name, does not block a new server. roundTrip
 * is the shared check that a server works.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/machine.h"
#include "os/pipe.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"

namespace {

using skerry::test::TempMachineRoot;

const std::wstring kPipe = L"\\\\.\\pipe\\SkerryNotificationPipe";
constexpr DWORD kSoonMs = 500000;  // about five real seconds at a time scale of 0.01

// Returns true only if a one-byte message, written and closed before accept, arrives whole through
// accept and readMessage. The write's own result is not checked; a lost byte shows up in the
// compare.
bool roundTrip(os::PipeServer& server) {
  os::PipeConnection client;
  if (os::connectPipe(kPipe, client) != ERROR_SUCCESS) return false;
  const std::uint8_t byte = 0x5A;
  client.write(&byte, 1);
  client.close();
  os::PipeConnection connection;
  std::vector<std::uint8_t> message;
  return server.accept(connection) == ERROR_SUCCESS &&
         connection.readMessage(message, 16) == ERROR_SUCCESS && message == std::vector<std::uint8_t>{byte};
}

TEST(PipeServer, StopWakesABlockedAcceptAndRefusesLaterOnes) {
  TempMachineRoot machine;
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  DWORD result = ERROR_SUCCESS;
  std::thread acceptor([&] {
    os::PipeConnection connection;
    result = server.accept(connection);
  });
  // Give the acceptor time to block; the result is the same if it had not yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  acceptor.join();
  EXPECT_EQ(result, ERROR_OPERATION_ABORTED);
  os::PipeConnection connection;
  // After stop, accept returns ERROR_OPERATION_ABORTED at once and leaves the connection closed.
  EXPECT_EQ(server.accept(connection), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(connection.isOpen());
}

TEST(PipeServer, ASecondLiveServerOfTheNameIsRefused) {
  TempMachineRoot machine;
  os::PipeServer first;
  ASSERT_EQ(os::PipeServer::create(kPipe, first), ERROR_SUCCESS);
  os::PipeServer second;
  // The name already has a live listener, so create reports ERROR_ACCESS_DENIED instead of taking
  // over the socket.
  EXPECT_EQ(os::PipeServer::create(kPipe, second), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(second.isOpen());
  // The refused attempt's test connection reaches the first server as a client without data.
  os::PipeConnection probe;
  // The probe must be accepted first, or roundTrip's accept would get the empty probe and its read
  // would fail.
  ASSERT_EQ(first.accept(probe), ERROR_SUCCESS);
  std::vector<std::uint8_t> message;
  EXPECT_EQ(probe.readMessage(message, 16), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(roundTrip(first));
}

TEST(PipeServer, ClosingTheServerRemovesItsSocketAndFreesTheName) {
  TempMachineRoot machine;
  const std::string socket = os::pipeSocketPath(kPipe);
  EXPECT_EQ(socket, machine.path() + "/run/pipe/SkerryNotificationPipe");
  {
    os::PipeServer server;
    ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    // Moving the server keeps the socket in place; only when the scope ends, with both objects
    // gone, is the file removed.
    os::PipeServer moved = std::move(server);
    EXPECT_TRUE(moved.isOpen());
    EXPECT_TRUE(std::filesystem::is_socket(socket));
  }
  EXPECT_FALSE(std::filesystem::exists(socket));
  os::PipeConnection client;
  // With the socket removed, a client finds nothing, and a new server can take the name.
  EXPECT_EQ(os::connectPipe(kPipe, client), ERROR_FILE_NOT_FOUND);
  os::PipeServer again;
  ASSERT_EQ(os::PipeServer::create(kPipe, again), ERROR_SUCCESS);
  EXPECT_TRUE(roundTrip(again));
}

TEST(PipeServer, ASocketLeftByAKilledServerDoesNotBlockANewOne) {
  TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.01);
  const std::string program = skerry::test::builtBinary("pipe_server_holder");
  os::ProcessStartInfo info;
  info.path = std::wstring(program.begin(), program.end());
  info.arguments = {kPipe};
  os::Process holder;
  ASSERT_EQ(os::Process::start(info, holder), ERROR_SUCCESS);
  // Waits until the helper's server listens, so the refusal below meets a live server.
  ASSERT_EQ(os::waitNamedPipe(kPipe, kSoonMs), ERROR_SUCCESS);
  os::PipeServer refused;
  EXPECT_EQ(os::PipeServer::create(kPipe, refused), ERROR_ACCESS_DENIED);

  // Killed with exit code 1, the holder leaves its socket file behind.
  ASSERT_EQ(holder.terminate(1), ERROR_SUCCESS);
  ASSERT_EQ(holder.wait(kSoonMs), WAIT_OBJECT_0);
  ASSERT_TRUE(std::filesystem::is_socket(os::pipeSocketPath(kPipe)));
  // A socket file with no listener counts as no server, and create replaces it.
  EXPECT_EQ(os::waitNamedPipe(kPipe, 0), ERROR_FILE_NOT_FOUND);

  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  EXPECT_TRUE(roundTrip(server));
}

TEST(PipeServer, AnOrdinaryFileUnderThePipeNameIsReplaced) {
  TempMachineRoot machine;
  // A regular file at the socket path, not a socket, must not stop create.
  skerry::test::writeTextFile(os::pipeSocketPath(kPipe), "left over");
  os::PipeServer server;
  ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
  EXPECT_TRUE(roundTrip(server));
}

TEST(PipeServer, WorksUnderAMachineRootTooLongForASocketAddress) {
  TempMachineRoot machine;
  // Two 60-character folders push the socket path past 108 bytes, the size of a Unix socket
  // address's path field.
  const std::string deepRoot = machine.path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(deepRoot);
  os::setMachineRoot(deepRoot);
  ASSERT_GT(os::pipeSocketPath(kPipe).size(), 108u);
  {
    os::PipeServer server;
    ASSERT_EQ(os::PipeServer::create(kPipe, server), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_socket(deepRoot + "/run/pipe/SkerryNotificationPipe"));
    EXPECT_EQ(os::waitNamedPipe(kPipe, 0), ERROR_SUCCESS);
    os::PipeConnection probe;
    // waitNamedPipe's check reaches the server as an empty connection, so it is accepted before
    // roundTrip.
    ASSERT_EQ(server.accept(probe), ERROR_SUCCESS);
    EXPECT_TRUE(roundTrip(server));
  }
  EXPECT_FALSE(std::filesystem::exists(deepRoot + "/run/pipe/SkerryNotificationPipe"));
  // Points the machine root back at the temporary root, so later calls in this process resolve
  // pipe names under it again.
  os::setMachineRoot(machine.path());
}

}  // namespace

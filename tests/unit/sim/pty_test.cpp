/*
 * Tests the pseudo-terminal whose slave path serves as a device node, and the DeviceNode client
 * that opens that path. Bytes must pass unchanged both ways. A read times out, or ends with
 * ERROR_OPERATION_ABORTED when stop() is called from another thread. A client leaving is reported
 * once as ERROR_PIPE_NOT_CONNECTED. Only one DeviceNode may hold the slave at a time, and a holder
 * that reads after the terminal is gone gets ERROR_BROKEN_PIPE.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "os/pty.h"
#include "os/thread.h"

namespace {

// The terminal side may report ERROR_PIPE_CONNECTED when a client opens the node. That carries no
// data, so the read is retried. Any other error, or a 5000 ms time-out, ends the loop with what
// was read so far.
std::vector<std::uint8_t> readExactly(os::PseudoTerminal& pty, std::size_t count) {
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[512];
  while (out.size() < count) {
    std::size_t got = 0;
    const DWORD rc = pty.read(buffer, sizeof buffer, got, 5000);
    if (rc == ERROR_PIPE_CONNECTED) continue;  // a client opened the node
    if (rc != ERROR_SUCCESS) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

// Any error or time-out ends the loop, so a short result shows up as a mismatch rather than a
// hang.
std::vector<std::uint8_t> readExactly(os::DeviceNode& node, std::size_t count) {
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[512];
  while (out.size() < count) {
    std::size_t got = 0;
    if (node.read(buffer, sizeof buffer, got, 5000) != ERROR_SUCCESS) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

TEST(PseudoTerminal, EveryByteValuePassesUnchangedBothWays) {
  os::PseudoTerminal pty;
  ASSERT_EQ(os::PseudoTerminal::open(pty), ERROR_SUCCESS);
  EXPECT_EQ(pty.slavePath().rfind("/dev/pts/", 0), 0u);
  os::DeviceNode node;
  ASSERT_EQ(os::DeviceNode::open(pty.slavePath(), node), ERROR_SUCCESS);
  std::vector<std::uint8_t> all(256);
  // All 256 byte values, including the control characters a terminal would otherwise act on.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(node.write(all.data(), all.size()), ERROR_SUCCESS);
  EXPECT_EQ(readExactly(pty, all.size()), all);  // no echo, no CR/LF translation, no signals
  ASSERT_EQ(pty.write(all.data(), all.size()), ERROR_SUCCESS);
  EXPECT_EQ(readExactly(node, all.size()), all);
}

TEST(PseudoTerminal, ReadTimesOutAndStopWakesABlockedRead) {
  os::PseudoTerminal pty;
  ASSERT_EQ(os::PseudoTerminal::open(pty), ERROR_SUCCESS);
  std::uint8_t buffer[16];
  std::size_t got = 0;
  // With nothing written, a 20 ms read returns WAIT_TIMEOUT.
  EXPECT_EQ(pty.read(buffer, sizeof buffer, got, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  std::atomic<DWORD> result{0};
  os::Thread reader;
  ASSERT_EQ(os::Thread::start([&] {
              std::uint8_t b[16];
              std::size_t n = 0;
              result = pty.read(b, sizeof b, n, INFINITE);
            }, reader),
            ERROR_SUCCESS);
  // stop() may run before the thread has entered its read; the test expects
  // ERROR_OPERATION_ABORTED in either order.
  pty.stop();
  ASSERT_EQ(reader.join(10000), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), ERROR_OPERATION_ABORTED);
}

TEST(PseudoTerminal, ReportsOnceThatItsClientLeft) {
  os::PseudoTerminal pty;
  ASSERT_EQ(os::PseudoTerminal::open(pty), ERROR_SUCCESS);
  EXPECT_FALSE(pty.clientAttached());
  {
    os::DeviceNode node;
    ASSERT_EQ(os::DeviceNode::open(pty.slavePath(), node), ERROR_SUCCESS);
    EXPECT_TRUE(pty.clientAttached());
    const std::uint8_t byte = 0x7E;
    ASSERT_EQ(node.write(&byte, 1), ERROR_SUCCESS);
    EXPECT_EQ(readExactly(pty, 1).size(), 1u);
  }
  std::uint8_t buffer[16];
  std::size_t got = 0;
  // The first read after the client closed reports the hang-up. The next one times out after 30
  // ms, so the hang-up is reported only once.
  EXPECT_EQ(pty.read(buffer, sizeof buffer, got, 5000), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(pty.read(buffer, sizeof buffer, got, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(pty.clientAttached());
}

TEST(DeviceNode, OneHolderAtATimeAndHangUpIsBrokenPipe) {
  // Held by unique_ptr so that reset can destroy the terminal while first still holds its slave.
  auto pty = std::make_unique<os::PseudoTerminal>();
  ASSERT_EQ(os::PseudoTerminal::open(*pty), ERROR_SUCCESS);
  os::DeviceNode first;
  ASSERT_EQ(os::DeviceNode::open(pty->slavePath(), first), ERROR_SUCCESS);
  os::DeviceNode second;
  EXPECT_EQ(os::DeviceNode::open(pty->slavePath(), second), ERROR_BUSY);
  // A path that does not exist gives ERROR_FILE_NOT_FOUND, which is a different code from
  // ERROR_BUSY.
  EXPECT_EQ(os::DeviceNode::open("/dev/pts/999999", second), ERROR_FILE_NOT_FOUND);
  pty.reset();  // the device goes away
  std::uint8_t buffer[16];
  std::size_t got = 0;
  EXPECT_EQ(first.read(buffer, sizeof buffer, got, 5000), ERROR_BROKEN_PIPE);
}

}  // namespace

// The MBIM client over a node that keeps message boundaries, as a real modem's node does: a
// sequenced-packet socket pair stands in for it, this test plays the device.
#include <gtest/gtest.h>

#include <thread>

#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"
#include "os/posix/mbn/mbim_device.h"
#include "os/pty.h"

namespace {

using namespace os::mbn::host;

std::optional<mbim::Message> readMessage(os::DeviceNode& node) {
  std::vector<std::uint8_t> buffer(8192);
  std::size_t got = 0;
  if (node.read(buffer.data(), buffer.size(), got, 5000) != ERROR_SUCCESS) return std::nullopt;
  mbim::Assembler assembler;
  if (assembler.push(mbim::ByteView(buffer.data(), got)) != mbim::Assembler::Result::Complete) return std::nullopt;
  return assembler.take();
}

bool writeMessage(os::DeviceNode& node, const mbim::Message& message) {
  for (const mbim::Bytes& frame : mbim::encodeFragments(message, 4096))
    if (node.write(frame.data(), frame.size()) != ERROR_SUCCESS) return false;
  return true;
}

TEST(MbimDeviceMessages, EachReadIsOneMessageAndTheNodeSetsTheTransferSize) {
  os::DeviceNode host;
  os::DeviceNode device;
  ASSERT_EQ(os::DeviceNode::openMessagePair(host, device, 1024), ERROR_SUCCESS);
  EXPECT_TRUE(host.keepsMessageBoundaries());

  std::uint32_t offered = 0;
  bool answeredCommand = false;
  std::thread modem([&] {
    std::optional<mbim::Message> open = readMessage(device);
    if (!open || open->type != mbim::MessageType::Open) return;
    offered = open->maxControlTransfer;
    writeMessage(device, mbim::Message::openDone(open->transactionId, mbim::status::kSuccess));
    std::optional<mbim::Message> command = readMessage(device);
    if (!command || command->type != mbim::MessageType::Command) return;
    // A read that is not one whole message (its length says more than came) comes first: on
    // a byte stream it would swallow the answer after it.
    mbim::Bytes cut = mbim::encodeFragments(
        mbim::Message::commandDone(command->transactionId, command->service, command->cid, 0, mbim::Bytes(64, 1)),
        4096)[0];
    cut.resize(40);
    device.write(cut.data(), cut.size());
    answeredCommand = writeMessage(device, mbim::Message::commandDone(command->transactionId, command->service,
                                                                      command->cid, mbim::status::kSuccess, {7, 7}));
    // Stay until the client closes.
    std::optional<mbim::Message> close = readMessage(device);
    if (close && close->type == mbim::MessageType::Close)
      writeMessage(device, mbim::Message::closeDone(close->transactionId, mbim::status::kSuccess));
  });

  auto core = std::make_shared<Core>();
  std::shared_ptr<MbimDevice> client;
  ASSERT_EQ(MbimDevice::open(std::move(host), core, {}, client), S_OK);
  EXPECT_EQ(client->maxControlTransfer(), 1024u);
  Answer answer = client->transact(mbim::kUuidBasicConnect, mbim::cid::kRadioState, mbim::CommandType::Query, {});
  EXPECT_EQ(answer.hr, S_OK);
  EXPECT_EQ(answer.payload, (mbim::Bytes{7, 7}));
  client->close();
  modem.join();
  EXPECT_EQ(offered, 1024u);
  EXPECT_TRUE(answeredCommand);
  core->stop();
}

TEST(MbimDeviceMessages, TheFunctionalDescriptorGivesTheMaximumControlMessage) {
  // Interface descriptor, CDC header, then the MBIM functional descriptor (wMaxControlMessage 2048).
  const std::vector<std::uint8_t> raw = {9, 4, 0, 0, 1, 2, 0x0E, 0, 0,
                                         5, 0x24, 0, 0x10, 0x01,
                                         12, 0x24, 0x1B, 0x00, 0x01, 0x00, 0x08, 0x20, 0x80, 0xDC, 0x05, 0x20};
  EXPECT_EQ(os::mbimMaxControlMessageOf(raw), 2048u);
  EXPECT_EQ(os::mbimMaxControlMessageOf(std::vector<std::uint8_t>{9, 4, 0, 0}), 0u);
  EXPECT_EQ(os::mbimMaxControlMessageOf(std::vector<std::uint8_t>{0, 0, 0}), 0u);
}

}  // namespace

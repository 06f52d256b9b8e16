/*
 * Drives the device node the way a host would. send splits each message into fragments of at most
 * maxTransfer bytes. Reads feed raw bytes into framer_, whose frames go to assembler_ until a
 * whole message is complete. receiveType, and everything built on it, parks messages of other
 * types in kept_, so an indication that arrives while a command waits is not lost; plain receive
 * never looks at kept_. Transaction ids come from one counter that starts at zero, so the first id
 * handed out is 1.
 */
#pragma once
// A tiny blocking MBIM host for the simulator's tests: opens the node, sends messages and
// reads whole messages back (fragments joined), with time-outs.
#include <deque>
#include <optional>
#include <string>

#include "common/win32_types.h"
#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"
#include "os/pty.h"

namespace skerry::test {

class MbimTestClient {
 public:
  DWORD open(const std::string& node) { return os::DeviceNode::open(node, node_); }
  void close() { node_.close(); }

  // Stops at the first fragment the node refuses, so part of a message may already have gone out
  // when this returns false.
  bool send(const mbim::Message& m, std::uint32_t maxTransfer = 4096) {
    for (const mbim::Bytes& f : mbim::encodeFragments(m, maxTransfer)) {
      if (!sendRaw(f)) return false;
    }
    return true;
  }
  bool sendRaw(const mbim::Bytes& bytes) { return node_.write(bytes.data(), bytes.size()) == ERROR_SUCCESS; }

  // The next whole message, or nothing within timeoutMs (documented, scaled).
  std::optional<mbim::Message> receive(DWORD timeoutMs = 5000) {
    // Frames already buffered are drained before any new read, so bytes left over from an earlier
    // read can complete a message without waiting.
    for (;;) {
      mbim::Bytes frame;
      while (framer_.next(frame)) {
        if (assembler_.push(frame) == mbim::Assembler::Result::Complete) return assembler_.take();
      }
      std::uint8_t buffer[4096];
      std::size_t got = 0;
      // Any read failure, time-out included, ends with nothing. Bytes of a half-received message
      // stay in framer_ and assembler_ for the next call.
      if (node_.read(buffer, sizeof buffer, got, timeoutMs) != ERROR_SUCCESS) return std::nullopt;
      framer_.append(buffer, got);
    }
  }

  // The next message of a type (others - e.g. indications - are kept for later).
  std::optional<mbim::Message> receiveType(mbim::MessageType type, DWORD timeoutMs = 5000) {
    // Messages put aside by earlier calls are served first, oldest first, so arrival order within
    // a type is kept.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->type == type) {
        mbim::Message m = *it;
        kept_.erase(it);
        return m;
      }
    }
    // Each receive gets the full timeoutMs again, so the total wait can exceed timeoutMs while
    // other messages keep arriving.
    for (;;) {
      std::optional<mbim::Message> m = receive(timeoutMs);
      if (!m) return std::nullopt;
      if (m->type == type) return m;
      kept_.push_back(*m);
    }
  }

  bool openSession(std::uint32_t maxTransfer = 4096) {
    if (!send(mbim::Message::open(nextTid(), maxTransfer))) return false;
    std::optional<mbim::Message> done = receiveType(mbim::MessageType::OpenDone);
    // The session counts as open only when an OPEN_DONE arrives and its status is success.
    return done && done->status == mbim::status::kSuccess;
  }

  // Sends a command and returns its COMMAND_DONE.
  std::optional<mbim::Message> command(const mbim::Uuid& service, std::uint32_t cid, mbim::CommandType type,
                                       mbim::Bytes payload = {}, DWORD timeoutMs = 5000) {
    const std::uint32_t tid = nextTid();
    if (!send(mbim::Message::command(tid, service, cid, type, std::move(payload)))) return std::nullopt;
    // A COMMAND_DONE with another transaction id, such as a duplicate or late answer to an earlier
    // command, is dropped rather than kept, and the wait goes on.
    for (;;) {
      std::optional<mbim::Message> m = receiveType(mbim::MessageType::CommandDone, timeoutMs);
      if (!m || m->transactionId == tid) return m;
    }
  }
  std::optional<mbim::Message> query(std::uint32_t cid, mbim::Bytes payload = {}) {
    return command(mbim::kUuidBasicConnect, cid, mbim::CommandType::Query, std::move(payload));
  }
  std::optional<mbim::Message> set(std::uint32_t cid, mbim::Bytes payload) {
    return command(mbim::kUuidBasicConnect, cid, mbim::CommandType::Set, std::move(payload));
  }

  std::optional<mbim::Message> indication(DWORD timeoutMs = 5000) {
    return receiveType(mbim::MessageType::IndicateStatus, timeoutMs);
  }

  // Whether a basic-connect query is refused with FUNCTION_ERROR NOT_OPENED (no session).
  bool refusedAsNotOpened() {
    if (!send(mbim::Message::command(nextTid(), mbim::kUuidBasicConnect, mbim::cid::kDeviceCaps,
                                     mbim::CommandType::Query, {})))
      return false;
    // Uses plain receive because the expected answer is a FUNCTION_ERROR. Whatever message arrives
    // first decides, so any other message makes this false.
    std::optional<mbim::Message> error = receive();
    return error && error->type == mbim::MessageType::FunctionError &&
           error->errorCode == static_cast<std::uint32_t>(mbim::ProtocolError::NotOpened);
  }

  // Pre-increment, so the first id is 1 and lastTid returns the id most recently handed out.
  std::uint32_t nextTid() { return ++tid_; }
  std::uint32_t lastTid() const { return tid_; }

 private:
  os::DeviceNode node_;
  // Keeps bytes read but not yet split into frames between receive calls.
  mbim::Framer framer_;
  mbim::Assembler assembler_;
  // Messages whose type no caller has asked for yet, in arrival order.
  std::deque<mbim::Message> kept_;
  std::uint32_t tid_ = 0;
};

}  // namespace skerry::test

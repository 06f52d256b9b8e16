#pragma once
// Pseudo-terminals in raw mode, for the modem simulator: the simulator holds the master side
// and a client (the host backend, a command-line MBIM tool) opens the slave path like a device
// node. Both sides are raw (no echo, no line editing, no character translation), so MBIM
// messages pass byte for byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/win32_types.h"

namespace os {

class PseudoTerminal {
 public:
  PseudoTerminal();
  PseudoTerminal(PseudoTerminal&&) noexcept;
  PseudoTerminal& operator=(PseudoTerminal&&) noexcept;
  ~PseudoTerminal();

  // Opens a new master in raw mode and sets the slave raw too. ERROR_SUCCESS or a Win32 code.
  static DWORD open(PseudoTerminal& out);

  bool isOpen() const;
  // The slave path, e.g. "/dev/pts/3".
  const std::string& slavePath() const;

  // Waits up to timeoutMs (documented, scaled; INFINITE for ever) for data and reads what is
  // there, at most `capacity` bytes. ERROR_SUCCESS with `got` > 0; WAIT_TIMEOUT; ERROR_OPERATION_ABORTED
  // after stop(); ERROR_PIPE_NOT_CONNECTED once when the client it read from closed the slave
  // (then it waits for the next client); ERROR_PIPE_CONNECTED when a client opened the slave
  // through DeviceNode::open (seen even when the last client's hang-up was not). Never an end
  // of file.
  DWORD read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got, DWORD timeoutMs);
  // Writes everything (waiting while the terminal's buffer is full, up to a bound of a few
  // seconds, so a client that never reads cannot hold the writer for ever).
  DWORD write(const std::uint8_t* data, std::size_t size);
  // Drops whatever is queued in both directions (a new client starts clean).
  void flush();
  // Drops only what was written to the client and not read by it. Once the master read the
  // hang-up of a client everything that client wrote has been read; what is queued towards the
  // master now is the next client's.
  void flushToClient();
  // Whether a client holds the slave open now. A client that closes shows as a hang-up on
  // the master; the simulator uses it to forget the closed client's session.
  bool clientAttached() const;
  // stop() may be called from any thread while another reads; close() and the destructor only
  // once no other thread uses the object.
  // Wakes a blocked read (and every later one) with ERROR_OPERATION_ABORTED. Safe from any thread.
  void stop();
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens a device node (a pseudo-terminal slave, /dev/cdc-wdmN) for reading and writing,
// raw when it is a terminal. For clients in tests and the host backend.
class DeviceNode {
 public:
  DeviceNode();
  DeviceNode(DeviceNode&&) noexcept;
  DeviceNode& operator=(DeviceNode&&) noexcept;
  ~DeviceNode();

  // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, or ERROR_BUSY when another DeviceNode holds
  // the node (an exclusive advisory lock: one client at a time, like a real device node).
  static DWORD open(const std::string& path, DeviceNode& out);
  // Two connected nodes that keep message boundaries (a sequenced-packet socket pair), standing
  // in for a real modem node and its device in tests. `hostSide` reports `maxControlMessage`.
  static DWORD openMessagePair(DeviceNode& hostSide, DeviceNode& deviceSide, std::uint32_t maxControlMessage);
  bool isOpen() const;
  // True when each read returns one whole message (a real modem's node: cdc-wdm, a wwan port;
  // a sequenced-packet socket); false for a byte stream (a pseudo-terminal).
  bool keepsMessageBoundaries() const;
  // The longest control message the device takes, as the device tells it (the MBIM functional
  // descriptor of a USB modem, read from sysfs); 0 when the node does not tell.
  std::uint32_t maxControlMessage() const;
  // As PseudoTerminal::read; ERROR_BROKEN_PIPE when the other side went away (a hang-up).
  DWORD read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got, DWORD timeoutMs);
  DWORD write(const std::uint8_t* data, std::size_t size);
  void stop();
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// wMaxControlMessage of the first MBIM functional descriptor in a USB configuration's raw
// descriptors (as sysfs lists them); 0 when there is none.
std::uint32_t mbimMaxControlMessageOf(std::span<const std::uint8_t> descriptors);

}  // namespace os

#pragma once
// An MBIM 1.0 control-protocol client over one character device (a pseudo-terminal in tests,
// /dev/cdc-wdmN or /dev/wwan0mbim0 on a real machine): OPEN and CLOSE, commands with their own
// transaction IDs, COMMAND_DONE matched by transaction ID, fragmentation both ways, and
// INDICATE_STATUS. One reader thread per open device; it never runs a caller's callback itself:
// answers to asynchronous commands and indications go to the backend's dispatcher.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"
#include "os/posix/mbn/mbn_core.h"
#include "os/pty.h"

namespace os::mbn::host {

// MBIM_STATUS of a COMMAND_DONE as the Mobile Broadband API reports it.
HRESULT hresultFromMbimStatus(std::uint32_t status);

// Transport failures are Win32 transport errors, never an MBIM status: a caller that counts a
// device's own failure status as success must not count a lost session as one.
// The device answered "not opened" (its MBIM function was reset, or it closed its side): the
// command was not run; OPEN is sent again.
inline constexpr DWORD kTransportSessionLost = 1164;  // ERROR_DEVICE_REINITIALIZATION_NEEDED
// The device refused the message itself (a FUNCTION_ERROR other than "not opened").
inline constexpr DWORD kTransportRefused = 1117;  // ERROR_IO_DEVICE
HRESULT transportError(DWORD code);

// What a synchronous command got back.
struct Answer {
  HRESULT hr = E_FAIL;       // transport result, then the mapped MBIM status
  std::uint32_t status = 0;  // the MBIM status when an answer came
  mbim::Bytes payload;
};

class MbimDevice : public std::enable_shared_from_this<MbimDevice> {
 public:
  // The maximum control transfer offered in OPEN when the node does not tell its own; both
  // sides fragment by the one offered.
  static constexpr std::uint32_t kDefaultMaxControlTransfer = 4096;
  // How long a synchronous exchange waits for its answer (documented, scaled).
  static constexpr DWORD kAnswerTimeoutMs = 3000;
  // Answers to asynchronous commands are remembered for this many transactions, so a
  // duplicate or late COMMAND_DONE still reaches its request.
  static constexpr std::size_t kRememberedTransactions = 256;

  using Indication = std::function<void(const mbim::Message&)>;  // runs on the reader thread
  // Runs on the dispatcher: `result` is the transport error, or the mapped MBIM status.
  using Completion = std::function<void(HRESULT result, const mbim::Message&)>;

  struct Hooks {
    Indication indication;         // an INDICATE_STATUS (reader thread)
    std::function<void()> reopened;  // OPEN answered again after the device lost its session
    std::function<void()> lost;      // the device is gone (its node closed, or OPEN failed again)
  };

  // Opens the node (raw mode when it is a terminal, ERROR_BUSY while another client holds it),
  // starts the reader and sends MBIM OPEN with the node's maximum control transfer.
  static HRESULT open(const std::string& node, std::shared_ptr<Core> core, Hooks hooks,
                      std::shared_ptr<MbimDevice>& out);
  // The same over a node already open (a socket pair standing in for a device in tests).
  static HRESULT open(os::DeviceNode node, std::shared_ptr<Core> core, Hooks hooks,
                      std::shared_ptr<MbimDevice>& out);
  ~MbimDevice();

  // Sends a command and waits for its COMMAND_DONE. Never call it on the reader thread.
  Answer transact(const mbim::Uuid& service, std::uint32_t cid, mbim::CommandType type,
                  mbim::Bytes payload, DWORD timeoutMs = kAnswerTimeoutMs);
  // Sends a command; `done` runs on the dispatcher for every COMMAND_DONE (or FUNCTION_ERROR,
  // as a failing COMMAND_DONE) that carries its transaction ID, for as long as the
  // transaction is remembered.
  HRESULT submit(const mbim::Uuid& service, std::uint32_t cid, mbim::CommandType type,
                 mbim::Bytes payload, Completion done);

  // CLOSE (when still alive), then stops the reader. Waiting callers get
  // HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED); remembered completions are dropped.
  void close();
  bool alive() const;
  // What OPEN offered: the node's own maximum, or the default.
  std::uint32_t maxControlTransfer() const { return maxTransfer_; }

 private:
  struct Waiter {
    bool done = false;
    Answer answer;
  };

  MbimDevice(std::shared_ptr<Core> core, Hooks hooks);
  HRESULT start();
  void sessionLost();
  void reopen();
  std::uint32_t newTransactionId();
  HRESULT send(const mbim::Message& message);
  Answer exchange(const mbim::Message& message, DWORD timeoutMs);
  void readLoop();
  void handle(mbim::Message message);
  void markDead();

  std::shared_ptr<Core> core_;
  Hooks hooks_;
  os::DeviceNode node_;  // raw when a terminal; held by one client at a time
  std::uint32_t maxTransfer_ = kDefaultMaxControlTransfer;
  std::thread reader_;
  std::thread reopener_;
  std::mutex writeMutex_;

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool alive_ = false;
  bool closed_ = false;
  bool reopening_ = false;
  std::uint32_t nextTid_ = 0;
  std::map<std::uint32_t, std::shared_ptr<Waiter>> waiters_;
  std::map<std::uint32_t, Completion> completions_;
  std::deque<std::uint32_t> completionOrder_;
};

}  // namespace os::mbn::host

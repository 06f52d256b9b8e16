#pragma once
// The simulated modem: an MBIM 1.0 device on a pseudo-terminal in raw mode, registered as the
// modem's device interfaces in the machine root.
//
// One reader thread reads the node, frames messages by their length, joins fragments and
// answers; a scheduler thread sends the answers that a fault delays. Setters change the state
// from any thread and send the matching indication while a client has the device open.
// One client at a time: the state of the MBIM session (open, subscribe list) belongs to the
// client that holds the node and is forgotten when it closes.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"
#include "os/pty.h"
#include "os/thread.h"
#include "sim/device_services.h"
#include "sim/modem_state.h"

namespace sim {

// A command the modem received, for tests and `ctl status`.
struct ReceivedCommand {
  std::uint32_t transactionId = 0;
  mbim::Uuid service;
  std::uint32_t cid = 0;
  mbim::CommandType type = mbim::CommandType::Query;
  mbim::Bytes payload;
};

enum class FaultKind { None, Fail, Delay, Duplicate, Late, Drop };
const char* faultName(FaultKind kind);
bool parseFaultKind(const std::string& text, FaultKind& out);

// A fault for the next answer to a command (optionally: the next one of this service / CID).
struct Fault {
  FaultKind kind = FaultKind::None;
  std::uint32_t status = mbim::status::kFailure;  // Fail: the status answered
  DWORD delayMs = 1000;                           // Delay: documented ms, scaled
  DWORD lateMs = 3500;                            // Late: past a caller's 3000 ms time-out
  std::optional<mbim::Uuid> service;
  std::optional<std::uint32_t> cid;
};

class ModemSimulator {
 public:
  ModemSimulator();
  ~ModemSimulator();  // stops
  ModemSimulator(const ModemSimulator&) = delete;
  ModemSimulator& operator=(const ModemSimulator&) = delete;

  // Opens the node, adds the two device interfaces to the machine root, starts answering.
  // ERROR_ALREADY_EXISTS while running; otherwise ERROR_SUCCESS or why it could not.
  DWORD start(const ModemState& initial);
  // Stops answering, removes the interfaces (forgetting them) and closes the node.
  void stop();
  bool running() const;

  // The interfaces leave the machine root and the node closes, as when the modem falls off
  // the bus. The state is kept; reattach() brings the modem back on a new node. Called from a
  // device-service handler, the drop happens right after that handler's answer is sent (a
  // reset into download mode); reattach() is not for handlers.
  void dropInterface();
  DWORD reattach();
  bool dropped() const;
  // The modem forgets its MBIM session as a reset of its MBIM function would: the client keeps
  // the node, but every later command is answered NOT_OPENED until the client sends OPEN again.
  void forgetSession();

  std::string nodePath() const;
  std::wstring controlInterfacePath() const;
  std::wstring netAdapterPath() const;
  std::wstring instanceId() const;

  // State. Setters send the matching indication (when it changed and the client is open
  // and subscribed) and return whether one was sent.
  ModemState state() const;
  bool setSimInserted(bool inserted);
  bool setReadyState(mbim::ReadyState state);
  bool setRegisterState(mbim::RegisterState state, const std::string& mcc = {}, const std::string& mnc = {});
  bool setRadio(bool on);
  bool setConnectState(mbim::ActivationState state);
  void setHomeProvider(const std::string& mcc, const std::string& mnc, const std::string& name);
  // Any other change, without an indication (for device-service handlers).
  void updateState(const std::function<void(ModemState&)>& change);

  // Sends an INDICATE_STATUS when the client is open and subscribed to it: basic-connect and
  // other standard services unless the subscribe list narrows them, a vendor device service
  // only while it is in the subscribe list. Returns whether it was sent.
  bool sendIndication(const mbim::Uuid& service, std::uint32_t cid, const mbim::Bytes& payload);
  // The reboot-indicate service's 8-byte message (msg_type, msg_value, little-endian).
  bool sendRebootIndicate(std::uint32_t msgType, std::uint32_t msgValue);

  // The fault for the next matching answer (replaces one not used yet).
  void injectFault(const Fault& fault);
  std::optional<Fault> pendingFault() const;

  DeviceServiceTable& deviceServices() { return services_; }

  // Every command received since start (or clearCommands), oldest first.
  std::vector<ReceivedCommand> commands() const;
  // The same as text lines (sim/command_listing.h): AT commands by their text.
  std::vector<std::string> commandListing() const;
  void clearCommands();
  // Waits (documented ms, scaled) until at least `count` commands were received.
  bool waitForCommands(std::size_t count, DWORD timeoutMs) const;
  // Whether a client has sent OPEN (and not CLOSE, nor closed the node).
  bool clientOpen() const;
  bool waitForClientOpen(bool open, DWORD timeoutMs) const;
  mbim::SubscribeList subscribeList() const;
  std::uint32_t maxControlTransfer() const;

 private:
  struct Scheduled {
    std::uint64_t dueMs;  // real steady-clock ms
    std::vector<mbim::Bytes> frames;
  };

  DWORD openNodeAndRegister();
  void unregisterInterfaces();
  void readerLoop();
  void schedulerLoop();
  void handleFrame(const mbim::Bytes& frame);
  void handleMessage(const mbim::Message& message);
  void handleCommand(const mbim::Message& message);
  ServiceReply answerBasicConnect(const mbim::Message& message);
  void resetSession();
  // Sends the frames of a message now (the client must be attached).
  void sendNow(const mbim::Message& message);
  void writeFrames(const std::vector<mbim::Bytes>& frames);
  void schedule(std::vector<mbim::Bytes> frames, DWORD documentedMs);
  bool indicationWanted(const mbim::Uuid& service, std::uint32_t cid) const;
  std::optional<Fault> takeFault(const mbim::Message& command);
  void performDrop();

  mutable std::mutex mutex_;  // state_, session fields, commands_, fault_
  mutable std::condition_variable changed_;
  ModemState state_;
  bool running_ = false;
  bool dropped_ = false;
  bool open_ = false;
  std::uint32_t maxTransfer_ = 4096;
  mbim::SubscribeList subscribeList_;
  std::vector<ReceivedCommand> commands_;
  std::optional<Fault> fault_;
  std::string nodePath_;

  std::mutex ioMutex_;  // the node's writes and its closing
  os::PseudoTerminal pty_;
  std::atomic<bool> stopReader_{false};
  std::atomic<bool> dropRequested_{false};
  std::atomic<unsigned long> readerThreadId_{0};
  os::Thread reader_;

  std::mutex scheduleMutex_;
  std::condition_variable scheduleChanged_;
  std::deque<Scheduled> scheduled_;
  bool stopScheduler_ = false;
  os::Thread scheduler_;

  DeviceServiceTable services_;
};

}  // namespace sim

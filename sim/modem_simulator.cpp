/*
 * Runs a simulated MBIM modem behind a pseudo-terminal. start opens the terminal, registers a net
 * adapter and a control interface, and starts a scheduler thread and a reader thread. The reader
 * splits incoming bytes into frames, reassembles messages, and handles open, close and commands:
 * it answers basic-connect from the model and routes other services through the
 * DeviceServiceTable. Answers go out at once or, under an injected fault, delayed, twice or not at
 * all, and the scheduler thread writes the delayed ones. mutex_ guards the model, session and
 * command log, ioMutex_ the terminal and scheduleMutex_ the timed answers, and the setters send an
 * indication when the session wants it.
 */
#include "sim/modem_simulator.h"

#include "sim/command_listing.h"

#include <algorithm>
#include <chrono>

#include "os/clock.h"
#include "os/device.h"
#include "os/machine_state.h"
#include "os/mbim/device_identity.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of a monotonic clock, used for the due times of delayed answers, where only
// differences matter.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// The basic-connect CIDs this modem answers, as DEVICE_SERVICES lists them.
const std::vector<std::uint32_t> kBasicConnectCids = {
    mbim::cid::kDeviceCaps,   mbim::cid::kSubscriberReadyStatus, mbim::cid::kRadioState,
    mbim::cid::kHomeProvider, mbim::cid::kRegisterState,         mbim::cid::kConnect,
    mbim::cid::kDeviceServices, mbim::cid::kDeviceServiceSubscribeList,
};

// The standard MBIM services, the only ones that send indications by default when the subscribe
// list has no entry for them.
bool standardService(const mbim::Uuid& id) {
  return id == mbim::kUuidBasicConnect || id == mbim::kUuidSms || id == mbim::kUuidUssd ||
         id == mbim::kUuidPhonebook || id == mbim::kUuidStk || id == mbim::kUuidAuth || id == mbim::kUuidDss;
}

// The registration states that allow a connect activation.
bool registered(mbim::RegisterState s) {
  return s == mbim::RegisterState::Home || s == mbim::RegisterState::Roaming || s == mbim::RegisterState::Partner;
}

ServiceReply noSupport() { return ServiceReply{mbim::status::kNoDeviceSupport, {}}; }

os::Guid guidOf(const wchar_t* text) {
  os::Guid g;
  os::parseGuid(std::wstring(text), g);
  return g;
}

}  // namespace

// The names used for fault kinds; parseFaultKind maps them back by trying each kind in turn.
const char* faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::None: return "none";
    case FaultKind::Fail: return "fail";
    case FaultKind::Delay: return "delay";
    case FaultKind::Duplicate: return "duplicate";
    case FaultKind::Late: return "late";
    case FaultKind::Drop: return "drop";
  }
  // Reached only for a value outside the enumerators.
  return "none";
}

// Exact, case-sensitive match; when nothing matches, out is left unchanged.
bool parseFaultKind(const std::string& text, FaultKind& out) {
  for (FaultKind k : {FaultKind::None, FaultKind::Fail, FaultKind::Delay, FaultKind::Duplicate, FaultKind::Late,
                      FaultKind::Drop}) {
    if (text == faultName(k)) {
      out = k;
      return true;
    }
  }
  return false;
}

// The standard services are listed from construction, so handlers installed before start attach to
// entries that already exist.
ModemSimulator::ModemSimulator() { declareStandardServices(services_); }

ModemSimulator::~ModemSimulator() { stop(); }

// Returns ERROR_ALREADY_EXISTS while running. The model, session, command log and fault are reset
// under mutex_ before any thread starts, so the new threads never see values of a previous run.
DWORD ModemSimulator::start(const ModemState& initial) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return ERROR_ALREADY_EXISTS;
    state_ = initial;
    open_ = false;
    dropped_ = false;
    subscribeList_.clear();
    commands_.clear();
    fault_.reset();
  }
  // The atomic flags are cleared before the reader starts; a stop or drop flag left set from
  // before would end the new reader at once.
  stopReader_ = false;
  dropRequested_ = false;
  {
    std::lock_guard<std::mutex> lock(scheduleMutex_);
    stopScheduler_ = false;
    scheduled_.clear();
  }
  // On failure the terminal is already closed and any interface already added is already removed.
  DWORD rc = openNodeAndRegister();
  if (rc != ERROR_SUCCESS) return rc;
  rc = os::Thread::start([this] { schedulerLoop(); }, scheduler_);
  if (rc == ERROR_SUCCESS) rc = os::Thread::start([this] { readerLoop(); }, reader_);
  // If either thread fails to start, everything is undone: the scheduler is told to stop and
  // joined, the interfaces are removed and the terminal is closed, and running_ stays false.
  if (rc != ERROR_SUCCESS) {
    {
      std::lock_guard<std::mutex> lock(scheduleMutex_);
      stopScheduler_ = true;
    }
    scheduleChanged_.notify_all();
    if (scheduler_.valid()) scheduler_.join(INFINITE);
    unregisterInterfaces();
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_.close();
    return rc;
  }
  // running_ is set last, so stop() and dropInterface() called before this point see a stopped
  // modem and return.
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  return ERROR_SUCCESS;
}

// The order matters: the reader is stopped and joined first, so no handler schedules answers after
// the schedule is cleared. The scheduler goes next, then open_ is cleared and waiters are woken.
// The interfaces are removed unless a drop already did that, and the terminal is closed last.
void ModemSimulator::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  // pty_.stop() aborts the blocking read, the reader sees ERROR_OPERATION_ABORTED, and its loop
  // check then sees stopReader_.
  stopReader_ = true;
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_.stop();
  }
  if (reader_.valid()) reader_.join(INFINITE);
  {
    std::lock_guard<std::mutex> lock(scheduleMutex_);
    stopScheduler_ = true;
    scheduled_.clear();
  }
  scheduleChanged_.notify_all();
  if (scheduler_.valid()) scheduler_.join(INFINITE);
  bool wasDropped = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasDropped = dropped_;
    open_ = false;
    changed_.notify_all();
  }
  if (!wasDropped) unregisterInterfaces();
  std::lock_guard<std::mutex> io(ioMutex_);
  pty_.close();
}

bool ModemSimulator::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

// The terminal is opened locally and moved in under ioMutex_, so other threads never see a
// half-opened one. Registration names come from a snapshot of the state.
DWORD ModemSimulator::openNodeAndRegister() {
  os::PseudoTerminal pty;
  DWORD rc = os::PseudoTerminal::open(pty);
  if (rc != ERROR_SUCCESS) return rc;
  const std::string node = pty.slavePath();
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_ = std::move(pty);
  }
  ModemState s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nodePath_ = node;
    s = state_;
  }
  // Both interfaces carry the same instance id, which is derived from subsystem and instance.
  const std::wstring instance = mbim::identity::modemInstanceId(s.subsystem, s.instance);
  // The net adapter first: whoever reacts to the control interface's arrival finds it there.
  os::DeviceInterface net;
  net.classGuid = guidOf(mbim::identity::kWwanNetAdapterClassText);
  net.path = mbim::identity::netAdapterPath(s.subsystem, s.instance);
  net.instanceId = instance;
  net.driverVersion = s.driverVersion;
  rc = os::addDeviceInterface(net);
  if (rc == ERROR_SUCCESS) {
    os::DeviceInterface control;
    control.classGuid = guidOf(mbim::identity::kMbimControlClassText);
    control.path = mbim::identity::mbimControlPath(s.subsystem, s.instance, s.interfaceId);
    control.instanceId = instance;
    control.driverVersion = s.driverVersion;
    control.hostNode = node;
    rc = os::addDeviceInterface(control);
    // Rolls back the net adapter, so a failed registration leaves neither interface behind.
    if (rc != ERROR_SUCCESS) os::removeDeviceInterface(net.path, true);
  }
  if (rc != ERROR_SUCCESS) {
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_.close();
  }
  return rc;
}

// Removes the control interface first, the reverse of the order in which openNodeAndRegister adds
// them.
void ModemSimulator::unregisterInterfaces() {
  ModemState s = state();
  os::removeDeviceInterface(mbim::identity::mbimControlPath(s.subsystem, s.instance, s.interfaceId), true);
  os::removeDeviceInterface(mbim::identity::netAdapterPath(s.subsystem, s.instance), true);
}

// Asks the reader to drop the modem, which removes its interfaces and closes the terminal. Called
// from another thread, it aborts the read and joins the reader, which performs the drop before
// exiting. Called from a handler on the reader thread, it only sets the flag, and the drop comes
// after that handler's answer is written. Does nothing when stopped or already dropped.
void ModemSimulator::dropInterface() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || dropped_) return;
  }
  dropRequested_ = true;
  if (readerThreadId_.load() == os::currentThreadId()) return;  // a handler: dropped after its answer
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_.stop();
  }
  if (reader_.valid()) reader_.join(INFINITE);
}

// Brings a dropped modem back with a new terminal and a new registration. It is refused on the
// reader thread because it joins the reader. It returns ERROR_ALREADY_EXISTS when no drop happened
// and none was requested.
DWORD ModemSimulator::reattach() {
  if (readerThreadId_.load() == os::currentThreadId()) return ERROR_INVALID_FUNCTION;  // not from a handler
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return ERROR_INVALID_FUNCTION;
    // A drop a handler asked for happens once its answer is out: wait for it below.
    if (!dropped_ && !dropRequested_.load()) return ERROR_ALREADY_EXISTS;
  }
  // Joining waits for the reader to carry out a requested drop; the check after it confirms that
  // performDrop ran.
  if (reader_.valid()) reader_.join(INFINITE);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dropped_) return ERROR_ALREADY_EXISTS;
  }
  // Cleared before the new reader starts, or that reader would drop the modem at once.
  dropRequested_ = false;
  DWORD rc = openNodeAndRegister();
  if (rc != ERROR_SUCCESS) return rc;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = false;
    changed_.notify_all();
  }
  return os::Thread::start([this] { readerLoop(); }, reader_);
}

// Ends the client session as a close would, without touching the terminal: delayed answers are
// discarded, and open_ and the subscriptions are cleared.
void ModemSimulator::forgetSession() {
  {
    std::lock_guard<std::mutex> lock(scheduleMutex_);
    scheduled_.clear();  // answers of the old session never come
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  subscribeList_.clear();
  changed_.notify_all();
}

bool ModemSimulator::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

// Runs on the reader thread just before it exits. The interfaces are removed before the terminal
// closes.
void ModemSimulator::performDrop() {
  unregisterInterfaces();
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_.close();
  }
  {
    std::lock_guard<std::mutex> lock(scheduleMutex_);
    scheduled_.clear();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  dropped_ = true;
  open_ = false;
  subscribeList_.clear();
  changed_.notify_all();
}

std::string ModemSimulator::nodePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodePath_;
}

std::wstring ModemSimulator::controlInterfacePath() const {
  const ModemState s = state();
  return mbim::identity::mbimControlPath(s.subsystem, s.instance, s.interfaceId);
}

std::wstring ModemSimulator::netAdapterPath() const {
  const ModemState s = state();
  return mbim::identity::netAdapterPath(s.subsystem, s.instance);
}

std::wstring ModemSimulator::instanceId() const {
  const ModemState s = state();
  return mbim::identity::modemInstanceId(s.subsystem, s.instance);
}

ModemState ModemSimulator::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

// Like the other indicating setters: an unchanged value returns false with no indication.
// Otherwise the payload is encoded under mutex_ and sent after the lock is released, because
// sendIndication takes mutex_ itself. True means the indication passed the running, dropped and
// subscription checks.
bool ModemSimulator::setSimInserted(bool inserted) {
  mbim::Bytes payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.simInserted == inserted) return false;
    state_.simInserted = inserted;
    payload = mbim::encodeSubscriberReadyStatus(subscriberReadyStatusOf(state_));
  }
  return sendIndication(mbim::kUuidBasicConnect, mbim::cid::kSubscriberReadyStatus, payload);
}

bool ModemSimulator::setReadyState(mbim::ReadyState readyState) {
  mbim::Bytes payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.readyState == readyState) return false;
    state_.readyState = readyState;
    payload = mbim::encodeSubscriberReadyStatus(subscriberReadyStatusOf(state_));
  }
  return sendIndication(mbim::kUuidBasicConnect, mbim::cid::kSubscriberReadyStatus, payload);
}

bool ModemSimulator::setRegisterState(mbim::RegisterState registerState, const std::string& mcc,
                                      const std::string& mnc) {
  mbim::Bytes payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty mcc or mnc keeps the stored value. For example, with the register state unchanged
    // and stored mcc "310", passing "001" still counts as a change and indicates.
    const bool providerChanges = (!mcc.empty() && mcc != state_.registeredMcc) ||
                                 (!mnc.empty() && mnc != state_.registeredMnc);
    if (state_.registerState == registerState && !providerChanges) return false;
    state_.registerState = registerState;
    if (!mcc.empty()) state_.registeredMcc = mcc;
    if (!mnc.empty()) state_.registeredMnc = mnc;
    payload = mbim::encodeRegistrationState(registrationStateOf(state_));
  }
  return sendIndication(mbim::kUuidBasicConnect, mbim::cid::kRegisterState, payload);
}

bool ModemSimulator::setRadio(bool on) {
  mbim::Bytes payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const mbim::RadioSwitch next = on ? mbim::RadioSwitch::On : mbim::RadioSwitch::Off;
    if (state_.swRadio == next) return false;
    state_.swRadio = next;
    payload = mbim::encodeRadioState(radioStateOf(state_));
  }
  return sendIndication(mbim::kUuidBasicConnect, mbim::cid::kRadioState, payload);
}

bool ModemSimulator::setConnectState(mbim::ActivationState activation) {
  mbim::Bytes payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.connectState == activation) return false;
    state_.connectState = activation;
    payload = mbim::encodeConnectInfo(connectInfoOf(state_));
  }
  return sendIndication(mbim::kUuidBasicConnect, mbim::cid::kConnect, payload);
}

// Changes the home provider silently; no indication is sent.
void ModemSimulator::setHomeProvider(const std::string& mcc, const std::string& mnc, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.homeMcc = mcc;
  state_.homeMnc = mnc;
  state_.homeProviderName = name;
}

// change runs with mutex_ held, so it must not call any method of this class that locks mutex_.
void ModemSimulator::updateState(const std::function<void(ModemState&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(state_);
}

// The caller holds mutex_. The first subscribe-list entry for the service lets mbim::subscribed
// decide for that cid. With no entry, standard services indicate and vendor services do not.
// Nothing is wanted before a client has opened.
bool ModemSimulator::indicationWanted(const mbim::Uuid& service, std::uint32_t cid) const {
  if (!open_) return false;
  for (const mbim::EventEntry& e : subscribeList_) {
    if (e.serviceId == service) return mbim::subscribed(subscribeList_, service, cid);
  }
  // Not named in the list: the standard services keep their default indications, a vendor
  // service sends none.
  return standardService(service);
}

bool ModemSimulator::sendIndication(const mbim::Uuid& service, std::uint32_t cid, const mbim::Bytes& payload) {
  std::vector<mbim::Bytes> frames;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || dropped_ || !indicationWanted(service, cid)) return false;
    // Fragmented under mutex_ so that maxTransfer_ is read consistently; the frames are written
    // after the lock is released.
    frames = mbim::encodeFragments(mbim::Message::indicateStatus(service, cid, payload), maxTransfer_);
  }
  writeFrames(frames);
  return true;
}

// The payload is two 32-bit values, type then value. Being a vendor service, it reaches the client
// only if its subscribe list names the reboot-indicate service.
bool ModemSimulator::sendRebootIndicate(std::uint32_t msgType, std::uint32_t msgValue) {
  mbim::Bytes payload;
  mbim::putU32(payload, msgType);
  mbim::putU32(payload, msgValue);
  return sendIndication(mbim::uuidFromText(mbim::identity::kServiceRebootIndicate),
                        mbim::identity::kCidRebootIndicate, payload);
}

// A kind of None clears the fault; any other kind replaces the pending one. At most one fault is
// pending at a time.
void ModemSimulator::injectFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault.kind == FaultKind::None) {
    fault_.reset();
  } else {
    fault_ = fault;
  }
}

std::optional<Fault> ModemSimulator::pendingFault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

// Consumes the fault only for a matching command, and an unset service or cid matches anything.
// For example, a fault with only a cid set fires on the first command with that cid in any
// service.
std::optional<Fault> ModemSimulator::takeFault(const mbim::Message& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fault_) return std::nullopt;
  if (fault_->service && *fault_->service != command.service) return std::nullopt;
  if (fault_->cid && *fault_->cid != command.cid) return std::nullopt;
  std::optional<Fault> taken = fault_;
  fault_.reset();
  return taken;
}

std::vector<ReceivedCommand> ModemSimulator::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<std::string> ModemSimulator::commandListing() const { return sim::commandListing(commands()); }

void ModemSimulator::clearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

// The timeout is scaled by os::scaledMilliseconds. handleCommand notifies changed_ for each logged
// command, and the result is false on timeout.
bool ModemSimulator::waitForCommands(std::size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(os::scaledMilliseconds(timeoutMs)),
                           [&] { return commands_.size() >= count; });
}

bool ModemSimulator::clientOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

// Woken by open, close, session resets, drops and stop, which all notify changed_.
bool ModemSimulator::waitForClientOpen(bool open, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(os::scaledMilliseconds(timeoutMs)),
                           [&] { return open_ == open; });
}

mbim::SubscribeList ModemSimulator::subscribeList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subscribeList_;
}

std::uint32_t ModemSimulator::maxControlTransfer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxTransfer_;
}

// Unlike performDrop, the terminal stays open and the interfaces stay registered.
void ModemSimulator::resetSession() {
  // The closed client's partial message went with the framer; answers it never read are
  // dropped. What is queued towards us is the next client's already (it may have opened the
  // node before we saw the hang-up): it is kept.
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    pty_.flushToClient();
  }
  {
    std::lock_guard<std::mutex> lock(scheduleMutex_);
    scheduled_.clear();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  subscribeList_.clear();
  changed_.notify_all();
}

// Records its thread id so that dropInterface and reattach can tell calls made from handlers. On
// each pass, a requested drop ends the loop through performDrop; otherwise it does one blocking
// read.
void ModemSimulator::readerLoop() {
  readerThreadId_ = os::currentThreadId();
  mbim::Framer framer;
  mbim::Assembler assembler;
  std::uint8_t buffer[4096];
  while (!stopReader_.load()) {
    if (dropRequested_.load()) {
      performDrop();
      break;
    }
    std::size_t got = 0;
    // The read runs without ioMutex_, so stop() and dropInterface() can take that lock to abort
    // it.
    const DWORD rc = pty_.read(buffer, sizeof buffer, got, INFINITE);
    if (rc == ERROR_OPERATION_ABORTED) continue;  // stop or drop: the loop's checks decide
    if (rc == ERROR_PIPE_NOT_CONNECTED || rc == ERROR_PIPE_CONNECTED) {
      // The client closed the node, or a new one opened it: the last one's session ends, and
      // a partial message it left goes with it.
      framer.reset();
      assembler.reset();
      resetSession();
      continue;
    }
    // Any other error is retried after a short sleep, so a lasting error does not spin the thread.
    if (rc != ERROR_SUCCESS) {
      os::sleepMs(10);
      continue;
    }
    framer.append(buffer, got);
    mbim::Bytes frame;
    // Stops taking frames once a drop is requested; frames still in the framer are never answered.
    while (!dropRequested_.load() && framer.next(frame)) {
      switch (assembler.push(frame)) {
        case mbim::Assembler::Result::Incomplete:
          break;
        case mbim::Assembler::Result::Complete:
          handleMessage(assembler.take());
          break;
        case mbim::Assembler::Result::Error:
          // A reassembly failure is answered with FUNCTION_ERROR carrying the transaction id of
          // the message that failed.
          sendNow(mbim::Message::functionError(assembler.errorTransactionId(), assembler.error()));
          break;
      }
    }
    if (framer.broken()) {
      // A length no message can have: nothing after it can be trusted to start a message.
      framer.reset();
      assembler.reset();
      {
        std::lock_guard<std::mutex> io(ioMutex_);
        pty_.flush();
      }
      // Transaction id 0, since no message can be tied to the broken length.
      sendNow(mbim::Message::functionError(0, mbim::ProtocolError::LengthMismatch));
    }
  }
  // Cleared so that later calls from a thread with this id are not mistaken for handler calls.
  readerThreadId_ = 0;
}

void ModemSimulator::handleMessage(const mbim::Message& m) {
  switch (m.type) {
    case mbim::MessageType::Open: {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        // Clamps the client's request into the range from kMinControlTransfer to
        // kDefaultMaxMessage; a repeated open also clears the subscriptions.
        maxTransfer_ = std::clamp<std::uint32_t>(m.maxControlTransfer, mbim::kMinControlTransfer,
                                                 static_cast<std::uint32_t>(mbim::kDefaultMaxMessage));
        subscribeList_.clear();
        changed_.notify_all();
      }
      sendNow(mbim::Message::openDone(m.transactionId, mbim::status::kSuccess));
      break;
    }
    case mbim::MessageType::Close: {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        subscribeList_.clear();
        changed_.notify_all();
      }
      sendNow(mbim::Message::closeDone(m.transactionId, mbim::status::kSuccess));
      break;
    }
    case mbim::MessageType::Command: {
      bool open = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        open = open_;
      }
      if (!open) {
        sendNow(mbim::Message::functionError(m.transactionId, mbim::ProtocolError::NotOpened));
        break;
      }
      if (m.commandType != mbim::CommandType::Query && m.commandType != mbim::CommandType::Set) {
        // Neither a query nor a set: nothing is run, the command is refused.
        sendNow(mbim::Message::commandDone(m.transactionId, m.service, m.cid, mbim::status::kInvalidParameters, {}));
        break;
      }
      handleCommand(m);
      break;
    }
    default:
      // HOST_ERROR and anything a device would send: nothing to answer.
      break;
  }
}

// Each command is logged before fault handling, so commands that get dropped or fail still show in
// the log and wake waitForCommands.
void ModemSimulator::handleCommand(const mbim::Message& m) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(ReceivedCommand{m.transactionId, m.service, m.cid, m.commandType, m.payload});
    changed_.notify_all();
  }
  const std::optional<Fault> fault = takeFault(m);
  if (fault && fault->kind == FaultKind::Drop) {
    // No answer is written; the reader loop drops the modem next.
    dropRequested_ = true;  // no answer; the reader loop drops the modem next
    return;
  }

  ServiceReply reply;
  // Basic-connect is always answered from the model, even if the table held an entry for its UUID.
  if (m.service == mbim::kUuidBasicConnect) {
    reply = answerBasicConnect(m);
  } else if (auto handler = services_.find(m.service, m.cid, m.commandType)) {
    ServiceRequest request{m.service, m.cid, m.commandType, m.payload};
    reply = (*handler)(*this, request);
  } else {
    reply = noSupport();
  }
  // Fail replaces the reply with the fault's status and an empty payload. The handler has already
  // run, so its changes to the state remain.
  if (fault && fault->kind == FaultKind::Fail) reply = ServiceReply{fault->status, {}};

  std::vector<mbim::Bytes> frames;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Fragmented with the max transfer size in force at the time of the answer.
    frames = mbim::encodeFragments(
        mbim::Message::commandDone(m.transactionId, m.service, m.cid, reply.status, std::move(reply.payload)),
        maxTransfer_);
  }
  const FaultKind kind = fault ? fault->kind : FaultKind::None;
  // Delay and Late both schedule the answer and differ only in which delay field they use.
  // Duplicate writes the same frames twice with the same transaction id.
  switch (kind) {
    case FaultKind::Delay:
      schedule(std::move(frames), fault->delayMs);
      break;
    case FaultKind::Late:
      schedule(std::move(frames), fault->lateMs);
      break;
    case FaultKind::Duplicate:
      writeFrames(frames);
      writeFrames(frames);
      break;
    default:
      writeFrames(frames);
      break;
  }
}

// Holds mutex_ for the whole switch, so it reads and changes state_ directly, and the changes it
// makes send no indication.
ServiceReply ModemSimulator::answerBasicConnect(const mbim::Message& m) {
  const bool set = m.commandType == mbim::CommandType::Set;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (m.cid) {
    case mbim::cid::kDeviceCaps:
      if (set) return noSupport();
      return ServiceReply{mbim::status::kSuccess, mbim::encodeDeviceCaps(deviceCapsOf(state_))};
    case mbim::cid::kSubscriberReadyStatus:
      if (set) return noSupport();
      return ServiceReply{mbim::status::kSuccess, mbim::encodeSubscriberReadyStatus(subscriberReadyStatusOf(state_))};
    case mbim::cid::kRadioState: {
      if (set) {
        mbim::RadioSwitch requested;
        // A set to any value other than On or Off is refused, and the radio is left as it was.
        if (!mbim::decodeSetRadioState(m.payload, requested) ||
            (requested != mbim::RadioSwitch::On && requested != mbim::RadioSwitch::Off)) {
          return ServiceReply{mbim::status::kInvalidParameters, {}};
        }
        state_.swRadio = requested;
      }
      return ServiceReply{mbim::status::kSuccess, mbim::encodeRadioState(radioStateOf(state_))};
    }
    case mbim::cid::kHomeProvider:
      if (set) return noSupport();
      // The home provider query fails with SIM_NOT_INSERTED while no SIM is inserted.
      if (!state_.simInserted) return ServiceReply{mbim::status::kSimNotInserted, {}};
      return ServiceReply{mbim::status::kSuccess, mbim::encodeProvider(homeProviderOf(state_))};
    case mbim::cid::kRegisterState: {
      // A well-formed register set is accepted but changes nothing; the answer is the current
      // registration.
      if (set) {
        mbim::SetRegistrationState request;
        if (!mbim::decodeSetRegistrationState(m.payload, request)) {
          return ServiceReply{mbim::status::kInvalidParameters, {}};
        }
      }
      return ServiceReply{mbim::status::kSuccess, mbim::encodeRegistrationState(registrationStateOf(state_))};
    }
    case mbim::cid::kConnect: {
      if (set) {
        mbim::SetConnect request;
        if (!mbim::decodeSetConnect(m.payload, request)) return ServiceReply{mbim::status::kInvalidParameters, {}};
        // Activation needs a registered state (home, roaming or partner) and the software radio
        // on; otherwise the answer is NOT_REGISTERED with the current connect info. Any other
        // command deactivates.
        if (request.activationCommand == mbim::ActivationCommand::Activate) {
          if (!registered(state_.registerState) || state_.swRadio != mbim::RadioSwitch::On) {
            return ServiceReply{mbim::status::kNotRegistered, mbim::encodeConnectInfo(connectInfoOf(state_))};
          }
          state_.connectState = mbim::ActivationState::Activated;
        } else {
          state_.connectState = mbim::ActivationState::Deactivated;
        }
      }
      return ServiceReply{mbim::status::kSuccess, mbim::encodeConnectInfo(connectInfoOf(state_))};
    }
    case mbim::cid::kDeviceServices: {
      if (set) return noSupport();
      mbim::DeviceServices list;
      // Basic-connect comes first, then the vendor services in declared order. elements() takes
      // the table's own mutex while mutex_ is held.
      list.maxDssSessions = 0;
      mbim::DeviceServiceElement basic;
      basic.serviceId = mbim::kUuidBasicConnect;
      basic.cids = kBasicConnectCids;
      list.services.push_back(basic);
      for (mbim::DeviceServiceElement& e : services_.elements()) list.services.push_back(std::move(e));
      return ServiceReply{mbim::status::kSuccess, mbim::encodeDeviceServices(list)};
    }
    case mbim::cid::kDeviceServiceSubscribeList: {
      if (!set) return noSupport();
      mbim::SubscribeList list;
      if (!mbim::decodeSubscribeList(m.payload, list)) return ServiceReply{mbim::status::kInvalidParameters, {}};
      // Replaces the whole list and echoes it back in the answer.
      subscribeList_ = list;
      changed_.notify_all();
      return ServiceReply{mbim::status::kSuccess, mbim::encodeSubscribeList(list)};
    }
    default:
      return noSupport();
  }
}

// maxTransfer_ is read under mutex_, and the write happens after it is released.
void ModemSimulator::sendNow(const mbim::Message& message) {
  std::uint32_t maxTransfer = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    maxTransfer = maxTransfer_;
  }
  writeFrames(mbim::encodeFragments(message, maxTransfer));
}

void ModemSimulator::writeFrames(const std::vector<mbim::Bytes>& frames) {
  std::lock_guard<std::mutex> io(ioMutex_);
  // Bytes written with no client would wait in the terminal for the next one.
  if (!pty_.isOpen() || !pty_.clientAttached()) return;
  for (const mbim::Bytes& f : frames) {
    // Stops at the first failed write; the remaining fragments are not sent.
    if (pty_.write(f.data(), f.size()) != ERROR_SUCCESS) return;
  }
}

void ModemSimulator::schedule(std::vector<mbim::Bytes> frames, DWORD documentedMs) {
  {
    std::lock_guard<std::mutex> lock(scheduleMutex_);
    const std::uint64_t due = nowMs() + os::scaledMilliseconds(documentedMs);
    // Inserts before the first entry due later, so the list stays sorted and equal due times keep
    // insertion order. For example, with entries due at 100 and 200, a new one due at 150 goes
    // between them.
    auto at = std::find_if(scheduled_.begin(), scheduled_.end(), [due](const Scheduled& s) { return s.dueMs > due; });
    scheduled_.insert(at, Scheduled{due, std::move(frames)});
  }
  scheduleChanged_.notify_all();
}

// Waits with no deadline when the list is empty, and otherwise until the front entry is due. Each
// schedule or stop wakes it to check again. The lock is released while writing, so schedule() is
// not held up by terminal writes.
void ModemSimulator::schedulerLoop() {
  std::unique_lock<std::mutex> lock(scheduleMutex_);
  while (!stopScheduler_) {
    if (scheduled_.empty()) {
      scheduleChanged_.wait(lock);
      continue;
    }
    const std::uint64_t now = nowMs();
    if (scheduled_.front().dueMs > now) {
      scheduleChanged_.wait_for(lock, std::chrono::milliseconds(scheduled_.front().dueMs - now));
      continue;
    }
    Scheduled next = std::move(scheduled_.front());
    scheduled_.pop_front();
    lock.unlock();
    writeFrames(next.frames);
    lock.lock();
  }
}

}  // namespace sim

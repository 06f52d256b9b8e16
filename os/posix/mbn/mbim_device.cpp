#include "os/posix/mbn/mbim_device.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "os/clock.h"

namespace os::mbn::host {

HRESULT hresultFromMbimStatus(std::uint32_t status) {
  namespace st = mbim::status;
  switch (status) {
    case st::kSuccess: return S_OK;
    case st::kBusy: return HRESULT_FROM_WIN32(ERROR_BUSY);
    case st::kSimNotInserted: return E_MBN_SIM_NOT_INSERTED;
    case st::kBadSim: return E_MBN_BAD_SIM;
    case st::kPinRequired: return E_MBN_PIN_REQUIRED;
    case st::kPinDisabled: return E_MBN_PIN_DISABLED;
    case st::kNotRegistered: return E_MBN_NOT_REGISTERED;
    case st::kProvidersNotFound: return E_MBN_PROVIDERS_NOT_FOUND;
    case st::kNoDeviceSupport: return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    case st::kProviderNotVisible: return E_MBN_PROVIDER_NOT_VISIBLE;
    case st::kDataClassNotAvailable: return E_MBN_DATA_CLASS_NOT_AVAILABLE;
    case st::kPacketServiceDetached: return E_MBN_PACKET_SVC_DETACHED;
    case st::kMaxActivatedContexts: return E_MBN_MAX_ACTIVATED_CONTEXTS;
    case st::kVoiceCallInProgress: return E_MBN_VOICE_CALL_IN_PROGRESS;
    case st::kContextNotActivated: return E_MBN_CONTEXT_NOT_ACTIVATED;
    case st::kServiceNotActivated: return E_MBN_SERVICE_NOT_ACTIVATED;
    case st::kInvalidAccessString: return E_MBN_INVALID_ACCESS_STRING;
    case st::kRadioPowerOff: return E_MBN_RADIO_POWER_OFF;
    case st::kInvalidParameters: return E_INVALIDARG;
    default: return E_MBN_FAILURE;
  }
}

HRESULT transportError(DWORD code) { return HRESULT_FROM_WIN32(code); }

namespace {

constexpr HRESULT kNotConnected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

HRESULT functionErrorResult(std::uint32_t error) {
  return transportError(error == static_cast<std::uint32_t>(mbim::ProtocolError::NotOpened) ? kTransportSessionLost
                                                                                            : kTransportRefused);
}

}  // namespace

MbimDevice::MbimDevice(std::shared_ptr<Core> core, Hooks hooks) : core_(std::move(core)), hooks_(std::move(hooks)) {}

MbimDevice::~MbimDevice() {
  close();
  node_.close();
}

HRESULT MbimDevice::open(const std::string& node, std::shared_ptr<Core> core, Hooks hooks,
                         std::shared_ptr<MbimDevice>& out) {
  out.reset();
  os::DeviceNode opened;
  if (DWORD rc = os::DeviceNode::open(node, opened); rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  return open(std::move(opened), std::move(core), std::move(hooks), out);
}

HRESULT MbimDevice::open(os::DeviceNode node, std::shared_ptr<Core> core, Hooks hooks,
                         std::shared_ptr<MbimDevice>& out) {
  out.reset();
  std::shared_ptr<MbimDevice> device(new MbimDevice(std::move(core), std::move(hooks)));
  device->node_ = std::move(node);
  if (HRESULT hr = device->start(); FAILED(hr)) {
    device->close();
    return hr;
  }
  out = std::move(device);
  return S_OK;
}

HRESULT MbimDevice::start() {
  // The device says how long a control message may be (the MBIM functional descriptor); a
  // node that does not tell gets the usual 4096.
  if (std::uint32_t own = node_.maxControlMessage(); own != 0)
    maxTransfer_ = std::clamp<std::uint32_t>(own, mbim::kMinControlTransfer,
                                             static_cast<std::uint32_t>(mbim::kDefaultMaxMessage));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = true;
  }
  reader_ = std::thread([this] { readLoop(); });

  Answer opened = exchange(mbim::Message::open(newTransactionId(), maxTransfer_), kAnswerTimeoutMs);
  if (FAILED(opened.hr)) return opened.hr;
  return hresultFromMbimStatus(opened.status);
}

std::uint32_t MbimDevice::newTransactionId() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (++nextTid_ == 0) ++nextTid_;
  return nextTid_;
}

bool MbimDevice::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alive_;
}

HRESULT MbimDevice::send(const mbim::Message& message) {
  if (!alive()) return kNotConnected;
  std::vector<mbim::Bytes> fragments = mbim::encodeFragments(message, maxTransfer_);
  std::lock_guard<std::mutex> lock(writeMutex_);
  for (const mbim::Bytes& fragment : fragments) {
    // A node that stopped taking bytes fails the write after a bound, never blocks for ever.
    if (node_.write(fragment.data(), fragment.size()) != ERROR_SUCCESS) return kNotConnected;
  }
  return S_OK;
}

Answer MbimDevice::exchange(const mbim::Message& message, DWORD timeoutMs) {
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_) return Answer{kNotConnected, 0, {}};
    waiters_[message.transactionId] = waiter;
  }
  if (HRESULT hr = send(message); FAILED(hr)) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.erase(message.transactionId);
    return Answer{hr, 0, {}};
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const bool done = answered_.wait_for(lock, std::chrono::milliseconds(os::scaledMilliseconds(timeoutMs)),
                                       [&] { return waiter->done; });
  waiters_.erase(message.transactionId);
  if (!done) return Answer{HRESULT_FROM_WIN32(WAIT_TIMEOUT), 0, {}};
  return std::move(waiter->answer);
}

Answer MbimDevice::transact(const mbim::Uuid& service, std::uint32_t cid, mbim::CommandType type,
                            mbim::Bytes payload, DWORD timeoutMs) {
  Answer answer = exchange(mbim::Message::command(newTransactionId(), service, cid, type, std::move(payload)),
                           timeoutMs);
  if (SUCCEEDED(answer.hr)) answer.hr = hresultFromMbimStatus(answer.status);
  return answer;
}

HRESULT MbimDevice::submit(const mbim::Uuid& service, std::uint32_t cid, mbim::CommandType type,
                           mbim::Bytes payload, Completion done) {
  const std::uint32_t tid = newTransactionId();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_) return kNotConnected;
    completions_[tid] = std::move(done);
    completionOrder_.push_back(tid);
    while (completionOrder_.size() > kRememberedTransactions) {
      completions_.erase(completionOrder_.front());
      completionOrder_.pop_front();
    }
  }
  HRESULT hr = send(mbim::Message::command(tid, service, cid, type, std::move(payload)));
  if (FAILED(hr)) {
    std::lock_guard<std::mutex> lock(mutex_);
    completions_.erase(tid);
  }
  return hr;
}

void MbimDevice::readLoop() {
  // A device node (cdc-wdm, a wwan port) hands out one whole message per read: frame by read
  // there, so one damaged message never takes the next with it. A terminal is a byte stream:
  // frame by the messages' length.
  const bool byRead = node_.keepsMessageBoundaries();
  mbim::Framer framer;
  mbim::Assembler assembler;
  std::vector<std::uint8_t> chunk(std::max<std::size_t>(8192, maxTransfer_));
  auto take = [&](mbim::ByteView frame) {
    // A message that cannot be joined is dropped; its caller's wait ends by time-out.
    if (assembler.push(frame) == mbim::Assembler::Result::Complete) handle(assembler.take());
  };
  for (;;) {
    std::size_t got = 0;
    const DWORD read = node_.read(chunk.data(), chunk.size(), got, INFINITE);
    if (read == WAIT_TIMEOUT) continue;
    if (read != ERROR_SUCCESS) break;  // stopped, or the node closed under us (the device left)
    if (byRead) {
      mbim::Header header;
      if (mbim::decodeHeader(mbim::ByteView(chunk.data(), got), header) && header.length == got)
        take(mbim::ByteView(chunk.data(), got));
      continue;  // a read that is not one whole message is dropped alone
    }
    framer.append(chunk.data(), got);
    mbim::Bytes frame;
    while (framer.next(frame)) take(frame);
    if (framer.broken()) break;  // no way to find the next message boundary
  }
  markDead();
}

void MbimDevice::handle(mbim::Message message) {
  switch (message.type) {
    case mbim::MessageType::OpenDone:
    case mbim::MessageType::CloseDone:
    case mbim::MessageType::CommandDone:
    case mbim::MessageType::FunctionError: {
      const bool failed = message.type == mbim::MessageType::FunctionError;
      const HRESULT result = failed ? functionErrorResult(message.errorCode) : S_OK;
      if (failed && message.errorCode == static_cast<std::uint32_t>(mbim::ProtocolError::NotOpened))
        sessionLost();
      std::unique_lock<std::mutex> lock(mutex_);
      if (auto it = waiters_.find(message.transactionId); it != waiters_.end()) {
        Waiter& waiter = *it->second;
        if (!waiter.done) {
          waiter.done = true;
          waiter.answer = failed ? Answer{result, 0, {}} : Answer{S_OK, message.status, std::move(message.payload)};
          answered_.notify_all();
        }
        return;
      }
      if (message.type != mbim::MessageType::CommandDone && !failed) return;
      auto it = completions_.find(message.transactionId);
      if (it == completions_.end()) return;  // nobody asked: never invent a request for it
      Completion done = it->second;
      lock.unlock();
      const HRESULT status = failed ? result : hresultFromMbimStatus(message.status);
      core_->post(Lane::Completion,
                  [done = std::move(done), status, message = std::move(message)] { done(status, message); });
      return;
    }
    case mbim::MessageType::IndicateStatus:
      if (hooks_.indication) hooks_.indication(message);
      return;
    case mbim::MessageType::Close:
      // The device closed its side: the session is gone, as after a reset of its function.
      sessionLost();
      return;
    default:
      return;  // other host-to-device types coming back are ignored
  }
}

// On the reader thread: OPEN goes out again from a thread of its own (its answer comes through
// this reader). Commands meanwhile keep failing with kTransportSessionLost.
void MbimDevice::sessionLost() {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !alive_ || reopening_) return;
    reopening_ = true;
    finished = std::move(reopener_);
  }
  // The last one has ended or is ending (reopening_ was clear); it may still be sending the
  // subscribe list, which takes mutex_: joined outside it.
  if (finished.joinable()) finished.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    reopening_ = false;
    return;
  }
  reopener_ = std::thread([this] { reopen(); });
}

void MbimDevice::reopen() {
  Answer opened = exchange(mbim::Message::open(newTransactionId(), maxTransfer_), kAnswerTimeoutMs);
  const bool ok = SUCCEEDED(opened.hr) && opened.status == mbim::status::kSuccess;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reopening_ = false;
  }
  if (ok) {
    if (hooks_.reopened) hooks_.reopened();
    return;
  }
  // A device that does not take OPEN again is gone: its node is let go (the reader ends and
  // reports it lost); the backend reports removal, and arrival once it answers again.
  node_.stop();
}

void MbimDevice::markDead() {
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report = alive_ && !closed_;
    alive_ = false;
    for (auto& [tid, waiter] : waiters_) {
      if (!waiter->done) {
        waiter->done = true;
        waiter->answer = Answer{kNotConnected, 0, {}};
      }
    }
    completions_.clear();
    completionOrder_.clear();
    answered_.notify_all();
  }
  if (report && hooks_.lost) hooks_.lost();
}

void MbimDevice::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  if (alive() && reader_.joinable()) {
    // Tell the device we are done; a device that does not answer costs one short wait.
    exchange(mbim::Message::close(newTransactionId()), 500);
  }
  node_.stop();
  if (reader_.joinable()) reader_.join();
  markDead();
  if (reopener_.joinable()) reopener_.join();  // its exchange ended with the reader
  hooks_ = Hooks{};
}

}  // namespace os::mbn::host

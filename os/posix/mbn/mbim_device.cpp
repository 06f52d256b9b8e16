#include "os/posix/mbn/mbim_device.h"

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

namespace {

constexpr HRESULT kNotConnected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

}  // namespace

MbimDevice::MbimDevice(std::shared_ptr<Core> core, Indication indication)
    : core_(std::move(core)), indication_(std::move(indication)) {}

MbimDevice::~MbimDevice() {
  close();
  node_.close();
}

HRESULT MbimDevice::open(const std::string& node, std::shared_ptr<Core> core, Indication indication,
                         std::shared_ptr<MbimDevice>& out) {
  out.reset();
  std::shared_ptr<MbimDevice> device(new MbimDevice(std::move(core), std::move(indication)));
  if (HRESULT hr = device->start(node); FAILED(hr)) {
    device->close();
    return hr;
  }
  out = std::move(device);
  return S_OK;
}

HRESULT MbimDevice::start(const std::string& node) {
  if (DWORD opened = os::DeviceNode::open(node, node_); opened != ERROR_SUCCESS) return HRESULT_FROM_WIN32(opened);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = true;
  }
  reader_ = std::thread([this] { readLoop(); });

  Answer opened = exchange(mbim::Message::open(newTransactionId(), kMaxControlTransfer), kAnswerTimeoutMs);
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
  std::vector<mbim::Bytes> fragments = mbim::encodeFragments(message, kMaxControlTransfer);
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
  mbim::Framer framer;
  mbim::Assembler assembler;
  std::vector<std::uint8_t> chunk(8192);
  for (;;) {
    std::size_t got = 0;
    const DWORD read = node_.read(chunk.data(), chunk.size(), got, INFINITE);
    if (read == WAIT_TIMEOUT) continue;
    if (read != ERROR_SUCCESS) break;  // stopped, or the node closed under us (the device left)
    framer.append(chunk.data(), got);
    mbim::Bytes frame;
    while (framer.next(frame)) {
      // A message that cannot be joined is dropped; its caller's wait ends by time-out.
      if (assembler.push(frame) == mbim::Assembler::Result::Complete) handle(assembler.take());
    }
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
      std::unique_lock<std::mutex> lock(mutex_);
      if (auto it = waiters_.find(message.transactionId); it != waiters_.end()) {
        Waiter& waiter = *it->second;
        if (!waiter.done) {
          waiter.done = true;
          if (message.type == mbim::MessageType::FunctionError) {
            waiter.answer = Answer{E_FAIL, mbim::status::kFailure, {}};
          } else {
            waiter.answer = Answer{S_OK, message.status, std::move(message.payload)};
          }
          answered_.notify_all();
        }
        return;
      }
      if (message.type != mbim::MessageType::CommandDone && message.type != mbim::MessageType::FunctionError)
        return;
      auto it = completions_.find(message.transactionId);
      if (it == completions_.end()) return;  // nobody asked: never invent a request for it
      Completion done = it->second;
      lock.unlock();
      if (message.type == mbim::MessageType::FunctionError) message.status = mbim::status::kFailure;
      core_->post(Lane::Completion, [done = std::move(done), message = std::move(message)] { done(message); });
      return;
    }
    case mbim::MessageType::IndicateStatus:
      if (indication_) indication_(message);
      return;
    default:
      return;  // host-to-device types coming back are ignored
  }
}

void MbimDevice::markDead() {
  std::lock_guard<std::mutex> lock(mutex_);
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
  indication_ = nullptr;
}

}  // namespace os::mbn::host

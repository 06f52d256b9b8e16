/*
 * Collects trace lines through a real-time ETW session whose name is built from the process id and
 * a counter. The constructor starts the session, opens a consumer whose ProcessTrace loop runs on
 * its own thread, and enables the service provider at verbose level. The callback keeps only the
 * line events of that provider and appends them under a mutex, then wakes waiters. lines and clear
 * flush the session first so earlier writes are included. The destructor stops the session, which
 * ends ProcessTrace, then joins the thread and closes the consumer.
 */
#include "tests/support/trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/process.h"
#include "os/trace.h"
#include "service/worker/tracing.h"

namespace skerry::test {

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(5);
constexpr std::size_t kNameRoom = 128;  // wide characters behind the fixed properties

// Owns a zeroed EVENT_TRACE_PROPERTIES block with room behind it for the logger name;
// LoggerNameOffset points just past the fixed part, where StartTraceW and ControlTraceW expect the
// name.
struct Properties {
  Properties() {
    block = static_cast<os::EVENT_TRACE_PROPERTIES*>(std::calloc(1, size));
    block->Wnode.BufferSize = static_cast<DWORD>(size);
    block->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
    block->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  }
  ~Properties() { std::free(block); }
  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;

  // size is initialized before the constructor body runs, so calloc already sees the full size.
  const std::size_t size = sizeof(os::EVENT_TRACE_PROPERTIES) + kNameRoom * sizeof(wchar_t);
  os::EVENT_TRACE_PROPERTIES* block;
};

}  // namespace

struct TraceCapture::Impl {
  std::wstring name;
  os::TRACEHANDLE session = 0;
  os::TRACEHANDLE consumer = os::INVALID_PROCESSTRACE_HANDLE;
  std::thread processor;

  mutable std::mutex lock;
  mutable std::condition_variable arrived;
  std::vector<std::string> received;  // guarded by lock

  static void onEvent(os::EVENT_RECORD* record) {
    // UserContext carries the Impl pointer passed in as logfile.Context.
    auto* self = static_cast<Impl*>(record->UserContext);
    const os::EVENT_HEADER& header = record->EventHeader;
    if (!(header.ProviderId == kSkerryTraceProviderGuid) ||
        header.EventDescriptor.Id != kTraceLineEventId)
      return;
    // strnlen bounds the scan by UserDataLength, so a payload without a terminator yields at most
    // that many bytes.
    const auto* text = static_cast<const char*>(record->UserData);
    const std::string line(text, strnlen(text, record->UserDataLength));
    {
      std::lock_guard<std::mutex> guard(self->lock);
      self->received.push_back(line);
    }
    // Notifying after the lock is released lets woken waiters take it at once.
    self->arrived.notify_all();
  }

  // Every line this process wrote before has arrived when this returns.
  void flush() const {
    // No session was started, so there is nothing to flush.
    if (session == 0) return;
    Properties properties;
    os::ControlTraceW(session, nullptr, properties.block, os::EVENT_TRACE_CONTROL_FLUSH);
  }
};

TraceCapture::TraceCapture() : impl_(new Impl) {
  static std::atomic<unsigned> counter{0};
  RegisterTraceProvider();
  // ETW session names are machine-wide; the process id plus counter keeps captures in different
  // processes and in this process apart.
  impl_->name = L"SkerryTraceCapture-" + std::to_wstring(os::currentProcessId()) + L"-" +
                std::to_wstring(++counter);
  Properties properties;
  properties.block->LogFileMode = os::EVENT_TRACE_REAL_TIME_MODE;
  DWORD status = os::StartTraceW(&impl_->session, impl_->name.c_str(), properties.block);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "StartTraceW failed with " << status;
    // Zero marks the failed session, so flush and the destructor skip it.
    impl_->session = 0;
    return;
  }
  os::EVENT_TRACE_LOGFILEW logfile;
  logfile.LoggerName = impl_->name.c_str();
  // EVENT_RECORD mode routes each event to EventRecordCallback as an EVENT_RECORD.
  logfile.ProcessTraceMode = os::PROCESS_TRACE_MODE_REAL_TIME | os::PROCESS_TRACE_MODE_EVENT_RECORD;
  logfile.EventRecordCallback = &Impl::onEvent;
  logfile.Context = impl_;
  impl_->consumer = os::OpenTraceW(&logfile);
  if (impl_->consumer == os::INVALID_PROCESSTRACE_HANDLE) {
    ADD_FAILURE() << "OpenTraceW failed";
    return;
  }
  // The handle is copied into the lambda so the thread never reads impl_.
  const os::TRACEHANDLE consumer = impl_->consumer;
  impl_->processor = std::thread([consumer] { os::ProcessTrace(&consumer, 1, nullptr, nullptr); });
  status = os::EnableTraceEx2(impl_->session, &kSkerryTraceProviderGuid,
                              os::EVENT_CONTROL_CODE_ENABLE_PROVIDER, os::TRACE_LEVEL_VERBOSE, 0, 0,
                              0, nullptr);
  if (status != ERROR_SUCCESS) ADD_FAILURE() << "EnableTraceEx2 failed with " << status;
}

TraceCapture::~TraceCapture() {
  if (impl_->session != 0) {
    Properties properties;
    os::ControlTraceW(impl_->session, nullptr, properties.block, os::EVENT_TRACE_CONTROL_STOP);
  }
  // The stop above ends ProcessTrace, so this join returns; CloseTrace only follows it.
  if (impl_->processor.joinable()) impl_->processor.join();
  if (impl_->consumer != os::INVALID_PROCESSTRACE_HANDLE) os::CloseTrace(impl_->consumer);
  delete impl_;
}

std::vector<std::string> TraceCapture::lines() const {
  impl_->flush();
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->received;
}

// No flush here, so this relies on real-time delivery; the predicate also matches a line that was
// received before the call.
bool TraceCapture::waitFor(const std::string& line) const {
  std::unique_lock<std::mutex> guard(impl_->lock);
  return impl_->arrived.wait_for(guard, kWaitLimit, [&] {
    return std::find(impl_->received.begin(), impl_->received.end(), line) != impl_->received.end();
  });
}

bool TraceCapture::contains(const std::string& line) const {
  // Goes through lines, so the session is flushed before searching.
  const std::vector<std::string> all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

void TraceCapture::clear() {
  // Flushing first makes lines written before clear arrive now and get dropped, instead of showing
  // up afterwards.
  impl_->flush();
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->received.clear();
}

}  // namespace skerry::test

/*
 * Builds ETW sessions and consumers in code for the tracing tests, and turns each delivered
 * EVENT_RECORD into a self-contained Record copy. PropertiesBlock owns the heap
 * EVENT_TRACE_PROPERTIES buffer that StartTraceW and ControlTraceW take, with two name slots
 * placed after the fixed struct. RecordCollector starts a real-time session under a unique name,
 * opens it as a consumer and runs ProcessTrace on its own thread. That thread's callback appends
 * to a mutex-guarded list, which take() swaps out. The provider reaches the session only after
 * enable() is called. readEtl replays files through a single ProcessTrace call, and textsOf
 * reduces records to their text.
 */
#pragma once
// Sessions and consumers built by code for the tracing tests: a real-time session of this
// process that collects the raw records of one provider, and a reader of .etl files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/process.h"
#include "os/trace.h"

namespace skerry::test {

// A copy of one event that outlives the callback, because the EVENT_RECORD and its UserData are
// only valid while the callback runs.
struct Record {
  os::GUID provider{};
  os::EVENT_DESCRIPTOR descriptor{};
  std::string data;
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::int64_t timeStamp = 0;
};

// Copies UserDataLength bytes verbatim, so a writer's terminating zero stays in data. For example,
// "Trace : 42\n" arrives as 12 bytes: 11 characters plus the zero.
inline Record copyRecord(const os::EVENT_RECORD& event) {
  Record record;
  record.provider = event.EventHeader.ProviderId;
  record.descriptor = event.EventHeader.EventDescriptor;
  record.data.assign(static_cast<const char*>(event.UserData), event.UserDataLength);
  record.processId = event.EventHeader.ProcessId;
  record.threadId = event.EventHeader.ThreadId;
  record.timeStamp = event.EventHeader.TimeStamp;
  return record;
}

// A zeroed properties block with room for names behind the fixed part.
class PropertiesBlock {
 public:
  // The buffer holds the fixed struct followed by two slots of nameRoom wide characters each: the
  // logger name first, then the log file name. calloc zeroes everything, so each slot starts as an
  // empty string. With the default of 256, each slot holds 255 characters plus the terminator.
  explicit PropertiesBlock(std::size_t nameRoom = 256)
      : size_(sizeof(os::EVENT_TRACE_PROPERTIES) + 2 * nameRoom * sizeof(wchar_t)) {
    block_ = static_cast<os::EVENT_TRACE_PROPERTIES*>(std::calloc(1, size_));
    block_->Wnode.BufferSize = static_cast<DWORD>(size_);
    // ETW expects WNODE_FLAG_TRACED_GUID in the properties passed to StartTrace.
    block_->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
    block_->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
    block_->LogFileNameOffset =
        static_cast<DWORD>(sizeof(os::EVENT_TRACE_PROPERTIES) + nameRoom * sizeof(wchar_t));
  }
  // Copying is deleted because the destructor frees block_, and a copy would free the same buffer
  // twice.
  ~PropertiesBlock() { std::free(block_); }
  PropertiesBlock(const PropertiesBlock&) = delete;
  PropertiesBlock& operator=(const PropertiesBlock&) = delete;

  os::EVENT_TRACE_PROPERTIES* get() { return block_; }
  os::EVENT_TRACE_PROPERTIES* operator->() { return block_; }
  // Writes into the log-file slot at LogFileNameOffset, so the path, including its zero, has to
  // fit in nameRoom wide characters.
  void setLogFile(const std::wstring& path) {
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(block_) + block_->LogFileNameOffset);
    std::wcscpy(text, path.c_str());
  }
  // Reads the zero-terminated text at each offset; before ETW fills the slot in, this is the empty
  // string left by calloc.
  std::wstring loggerName() const {
    return reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(block_) + block_->LoggerNameOffset);
  }
  std::wstring logFileName() const {
    return reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(block_) + block_->LogFileNameOffset);
  }

 private:
  std::size_t size_;
  os::EVENT_TRACE_PROPERTIES* block_;
};

// The process id keeps names apart across test processes, and the atomic counter keeps them apart
// within one process. For example, the third call in process 4312 with prefix "RecordCollector-"
// gives "RecordCollector-4312-3".
inline std::wstring uniqueSessionName(const wchar_t* prefix) {
  static std::atomic<unsigned> counter{0};
  return prefix + std::to_wstring(os::currentProcessId()) + L"-" + std::to_wstring(++counter);
}

// A real-time session of this process collecting one provider's records.
class RecordCollector {
 public:
  RecordCollector(const os::GUID& provider, BYTE level)
      : provider_(provider), level_(level), name_(uniqueSessionName(L"RecordCollector-")) {
    // The block is only needed for the StartTraceW call, so it is freed when the constructor
    // returns.
    PropertiesBlock properties;
    properties->LogFileMode = os::EVENT_TRACE_REAL_TIME_MODE;
    // A real-time session writes no file, so the file-name offset is cleared.
    properties->LogFileNameOffset = 0;
    EXPECT_EQ(os::StartTraceW(&session_, name_.c_str(), properties.get()), ERROR_SUCCESS);
    os::EVENT_TRACE_LOGFILEW logfile;
    logfile.LoggerName = name_.c_str();
    logfile.ProcessTraceMode = os::PROCESS_TRACE_MODE_REAL_TIME | os::PROCESS_TRACE_MODE_EVENT_RECORD;
    // onEvent is static, so this object is passed through Context and comes back to the callback
    // as UserContext.
    logfile.EventRecordCallback = &RecordCollector::onEvent;
    logfile.Context = this;
    consumer_ = os::OpenTraceW(&logfile);
    EXPECT_NE(consumer_, os::INVALID_PROCESSTRACE_HANDLE);
    // The lambda gets its own copy of the handle, because ProcessTrace takes a pointer to an array
    // of handles.
    const os::TRACEHANDLE consumer = consumer_;
    processor_ = std::thread([consumer, this] { result_ = os::ProcessTrace(&consumer, 1, nullptr, nullptr); });
  }
  // The session has to stop before the join, because a real-time ProcessTrace returns only once
  // its session ends. CloseTrace comes after the processing thread is gone.
  ~RecordCollector() {
    stop();
    if (processor_.joinable()) processor_.join();
    os::CloseTrace(consumer_);
  }
  RecordCollector(const RecordCollector&) = delete;
  RecordCollector& operator=(const RecordCollector&) = delete;

  DWORD enable(QWORD matchAny = 0, QWORD matchAll = 0) {
    return os::EnableTraceEx2(session_, &provider_, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER, level_,
                              matchAny, matchAll, 0, nullptr);
  }
  DWORD disable() {
    return os::EnableTraceEx2(session_, &provider_, os::EVENT_CONTROL_CODE_DISABLE_PROVIDER, 0, 0,
                              0, 0, nullptr);
  }
  // The stopped_ flag makes a second call return ERROR_SUCCESS without touching ETW again. This
  // keeps an explicit stop() followed by the destructor harmless.
  DWORD stop() {
    if (stopped_) return ERROR_SUCCESS;
    stopped_ = true;
    PropertiesBlock properties;
    return os::ControlTraceW(session_, nullptr, properties.get(), os::EVENT_TRACE_CONTROL_STOP);
  }
  // Every record this process wrote before the call, then forgets them.
  std::vector<Record> take() {
    PropertiesBlock properties;
    // A flush hands the session's partly filled buffers to the consumer so records written just
    // before the call can arrive. It is skipped once the session is stopped, because there is no
    // session left to flush.
    if (!stopped_) os::ControlTraceW(session_, nullptr, properties.get(), os::EVENT_TRACE_CONTROL_FLUSH);
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Record> all;
    // Swapping leaves records_ empty, so the next take() returns only records delivered after this
    // one.
    all.swap(records_);
    return all;
  }
  void join() {
    if (processor_.joinable()) processor_.join();
  }
  DWORD processResult() const { return result_; }
  os::TRACEHANDLE session() const { return session_; }
  const std::wstring& name() const { return name_; }

 private:
  // Runs on the processor thread. Events from any provider other than the one enabled are dropped,
  // so take() holds only that provider's records.
  static void onEvent(os::EVENT_RECORD* event) {
    auto* self = static_cast<RecordCollector*>(event->UserContext);
    if (!(event->EventHeader.ProviderId == self->provider_)) return;
    std::lock_guard<std::mutex> guard(self->lock_);
    self->records_.push_back(copyRecord(*event));
  }

  os::GUID provider_;
  BYTE level_;
  std::wstring name_;
  os::TRACEHANDLE session_ = 0;
  os::TRACEHANDLE consumer_ = os::INVALID_PROCESSTRACE_HANDLE;
  std::thread processor_;
  // Atomic because it is written by the processor thread and read from the test thread.
  std::atomic<DWORD> result_{0};
  bool stopped_ = false;
  std::mutex lock_;
  std::vector<Record> records_;
};

// Every record of an .etl file (or of several, merged), in the order ProcessTrace gives.
inline std::vector<Record> readEtl(const std::vector<std::wstring>& paths,
                                   os::TRACE_LOGFILE_HEADER* header = nullptr) {
  // The callback lambda captures nothing, so it converts to the plain function pointer ETW needs.
  // The vector reaches it through Context and UserContext.
  std::vector<Record> records;
  std::vector<os::TRACEHANDLE> handles;
  for (const std::wstring& path : paths) {
    os::EVENT_TRACE_LOGFILEW logfile;
    logfile.LogFileName = path.c_str();
    logfile.ProcessTraceMode = os::PROCESS_TRACE_MODE_EVENT_RECORD;
    logfile.EventRecordCallback = [](os::EVENT_RECORD* event) {
      static_cast<std::vector<Record>*>(event->UserContext)->push_back(copyRecord(*event));
    };
    logfile.Context = &records;
    const os::TRACEHANDLE handle = os::OpenTraceW(&logfile);
    EXPECT_NE(handle, os::INVALID_PROCESSTRACE_HANDLE);
    if (handle == os::INVALID_PROCESSTRACE_HANDLE) return records;
    // With several paths, each open overwrites *header, so it ends up with the last file's header.
    if (header) *header = logfile.LogfileHeader;
    handles.push_back(handle);
  }
  // Passing all handles to a single ProcessTrace call merges the files into one stream of
  // callbacks.
  EXPECT_EQ(os::ProcessTrace(handles.data(), static_cast<DWORD>(handles.size()), nullptr, nullptr),
            ERROR_SUCCESS);
  for (os::TRACEHANDLE handle : handles) os::CloseTrace(handle);
  return records;
}

// The text of each record (up to its zero).
inline std::vector<std::string> textsOf(const std::vector<Record>& records) {
  std::vector<std::string> texts;
  // Building from c_str() stops at the first zero byte, so the trailing zero stored in each record
  // is left out.
  for (const Record& record : records) texts.emplace_back(record.data.c_str());
  return texts;
}

}  // namespace skerry::test

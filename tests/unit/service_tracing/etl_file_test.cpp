// Session log files: what a file session stores, the circular limit, following a file live.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "os/system_error.h"
#include "os/trace.h"
#include "tests/support/machine_root.h"
#include "tests/unit/service_tracing/trace_session_fixture.h"

namespace {

using namespace skerry::test;

// A fixed provider GUID and session GUID; the file header check compares against the session GUID.
constexpr os::GUID kProvider = {0xAAAA0001, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
constexpr os::GUID kSessionGuid = {0x5E5510, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Starts a named file session with the given mode, size cap in MB and buffer size in KB, and
// enables kProvider at level 5. Flush and stop reuse the same properties block, so counters such
// as EventsLost and BuffersWritten can be read from it afterwards.
class FileSession {
 public:
  FileSession(const std::wstring& name, const std::wstring& file, DWORD mode, DWORD maxMb, DWORD bufferKb) {
    properties_->Wnode.Guid = kSessionGuid;
    properties_->LogFileMode = mode;
    properties_->MaximumFileSize = maxMb;
    properties_->BufferSize = bufferKb;
    // A one-second flush timer, so buffered events reach the file while the session is still
    // running.
    properties_->FlushTimer = 1;
    properties_.setLogFile(file);
    EXPECT_EQ(os::StartTraceW(&session_, name.c_str(), properties_.get()), ERROR_SUCCESS);
    EXPECT_EQ(os::EnableTraceEx2(session_, &kProvider, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER, 5, 0, 0, 0, nullptr),
              ERROR_SUCCESS);
  }
  DWORD flush() { return os::ControlTraceW(session_, nullptr, properties_.get(), os::EVENT_TRACE_CONTROL_FLUSH); }
  DWORD stop() { return os::ControlTraceW(session_, nullptr, properties_.get(), os::EVENT_TRACE_CONTROL_STOP); }
  PropertiesBlock& properties() { return properties_; }

 private:
  PropertiesBlock properties_;
  os::TRACEHANDLE session_ = 0;
};

// Registers kProvider without an enable callback for the object's lifetime; the destructor
// unregisters it.
class Provider {
 public:
  Provider() { EXPECT_EQ(os::EventRegister(kProvider, nullptr, nullptr, &handle_), ERROR_SUCCESS); }
  ~Provider() { os::EventUnregister(handle_); }
  void write(const std::string& text) {
    // Level 4 with no keyword, which the level-5 sessions here take.
    const os::EVENT_DESCRIPTOR descriptor{16, 0, 0, 4, 0, 0, 0};
    os::EVENT_DATA_DESCRIPTOR data;
    // The size includes the terminating NUL, so consumers can read UserData as a C string.
    os::EventDataDescCreate(&data, text.c_str(), static_cast<DWORD>(text.size() + 1));
    EXPECT_EQ(os::EventWriteTransfer(handle_, &descriptor, nullptr, nullptr, 1, &data), ERROR_SUCCESS);
  }

 private:
  os::REGHANDLE handle_ = 0;
};

// The 100000 offset keeps every number at six digits, so i = 0 gives "event 100000" and all the
// texts have the same length.
std::string numbered(int i) { return "event " + std::to_string(100000 + i); }

TEST(EtlFile, SequentialFileKeepsEveryEventInOrder) {
  TempMachineRoot root;
  Provider provider;
  // A size cap of 0 and 4 KB buffers; the log file sits two folders deep.
  FileSession session(L"Sequential", L"C:\\logs\\deep\\sequential.etl", os::EVENT_TRACE_FILE_MODE_SEQUENTIAL, 0, 4);
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    provider.write(numbered(i));
    expected.push_back(numbered(i));
  }
  ASSERT_EQ(session.stop(), ERROR_SUCCESS);
  EXPECT_EQ(session.properties()->EventsLost, 0u);
  // 300 events do not fit in a single 4 KB buffer, so more than one buffer must be written.
  EXPECT_GT(session.properties()->BuffersWritten, 1u);
  EXPECT_EQ(session.properties().logFileName(), L"C:\\logs\\deep\\sequential.etl");

  os::TRACE_LOGFILE_HEADER header;
  EXPECT_EQ(textsOf(readEtl({L"C:\\logs\\deep\\sequential.etl"}, &header)), expected);
  EXPECT_EQ(header.LoggerName, L"Sequential");
  EXPECT_TRUE(header.SessionGuid == kSessionGuid);
  // The 4 KB given in the properties shows up as 4096 bytes in the header.
  EXPECT_EQ(header.BufferSize, 4096u);
  EXPECT_EQ(header.BuffersWritten, session.properties()->BuffersWritten);
  EXPECT_NE(header.EndTime, 0);
  EXPECT_GE(header.EndTime, header.StartTime);
}

TEST(EtlFile, CircularFileStaysWithinItsSizeAndKeepsTheNewest) {
  TempMachineRoot root;
  Provider provider;
  FileSession session(L"Circular", L"C:\\circular.etl", os::EVENT_TRACE_FILE_MODE_CIRCULAR, 1, 1);
  const std::string padding(300, 'p');
  constexpr int kEvents = 4000;  // two 376-byte records per 1 KB buffer: about twice the ring
  for (int i = 0; i < kEvents; ++i) provider.write(numbered(i) + padding);
  ASSERT_EQ(session.stop(), ERROR_SUCCESS);
  EXPECT_EQ(session.properties()->EventsLost, 0u);

  // The cap of 1 MB means at most 1048576 bytes.
  EXPECT_LE(std::filesystem::file_size(root.hostPath("drive_c/circular.etl")), 1024u * 1024u);
  const std::vector<std::string> texts = textsOf(readEtl({L"C:\\circular.etl"}));
  ASSERT_GT(texts.size(), 1000u);
  ASSERT_LT(texts.size(), static_cast<std::size_t>(kEvents));
  // A circular file keeps the newest events as one contiguous run. If 1500 survive, the first is
  // event 4000 - 1500 = 2500, and the loop checks each one after it in order.
  const int first = kEvents - static_cast<int>(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(texts[i], numbered(first + static_cast<int>(i)) + padding) << i;
}

TEST(EtlFile, SeveralFilesMergeInTimeOrder) {
  TempMachineRoot root;
  Provider provider;
  // Sequence of events: One sees "both 1" and "both 2", and Two sees "both 2" and "two only".
  // Reading both files merges them by timestamp, so "both 2" appears once for each file.
  FileSession one(L"One", L"C:\\one.etl", os::EVENT_TRACE_FILE_MODE_SEQUENTIAL, 0, 4);
  provider.write("both 1");
  FileSession two(L"Two", L"C:\\two.etl", os::EVENT_TRACE_FILE_MODE_SEQUENTIAL, 0, 4);
  provider.write("both 2");
  ASSERT_EQ(one.stop(), ERROR_SUCCESS);
  provider.write("two only");
  ASSERT_EQ(two.stop(), ERROR_SUCCESS);
  EXPECT_EQ(textsOf(readEtl({L"C:\\one.etl"})), (std::vector<std::string>{"both 1", "both 2"}));
  EXPECT_EQ(textsOf(readEtl({L"C:\\one.etl", L"C:\\two.etl"})),
            (std::vector<std::string>{"both 1", "both 2", "both 2", "two only"}));
}

TEST(EtlFile, FollowingAFileSeesWhatTheSessionFlushes) {
  TempMachineRoot root;
  Provider provider;
  FileSession session(L"Followed", L"C:\\followed.etl", os::EVENT_TRACE_FILE_MODE_CIRCULAR, 1, 1);
  provider.write("already there");
  // The flush puts "already there" in the file before the follower opens it.
  ASSERT_EQ(session.flush(), ERROR_SUCCESS);

  // Shared between the callback on the ProcessTrace thread and the test thread; every access goes
  // through lock.
  struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
  } seen;
  os::EVENT_TRACE_LOGFILEW logfile;
  logfile.LogFileName = L"C:\\followed.etl";
  logfile.ProcessTraceMode = os::PROCESS_TRACE_MODE_EVENT_RECORD | os::PROCESS_TRACE_MODE_FOLLOW_FILE;
  // This Context comes back as UserContext in each event, which is how the lambda without captures
  // finds Seen.
  logfile.Context = &seen;
  logfile.EventRecordCallback = [](os::EVENT_RECORD* event) {
    auto* self = static_cast<Seen*>(event->UserContext);
    std::lock_guard<std::mutex> guard(self->lock);
    self->texts.emplace_back(static_cast<const char*>(event->UserData));
    self->changed.notify_all();
  };
  const os::TRACEHANDLE consumer = os::OpenTraceW(&logfile);
  ASSERT_NE(consumer, os::INVALID_PROCESSTRACE_HANDLE);
  std::atomic<DWORD> result{0};
  // In follow mode ProcessTrace blocks until CloseTrace, so it runs on its own thread and stores
  // its status in result.
  std::thread follower([&] { result = os::ProcessTrace(&consumer, 1, nullptr, nullptr); });

  // Waits at most 10 seconds for the count and returns false on timeout, instead of hanging.
  auto waitForCount = [&](std::size_t count) {
    std::unique_lock<std::mutex> guard(seen.lock);
    return seen.changed.wait_for(guard, std::chrono::seconds(10), [&] { return seen.texts.size() >= count; });
  };
  EXPECT_TRUE(waitForCount(1));
  std::vector<std::string> expected{"already there"};
  // Enough to fill several 1 KB buffers, so the follower crosses buffers.
  for (int i = 0; i < 20; ++i) {
    provider.write(numbered(i) + std::string(200, 'f'));
    expected.push_back(numbered(i) + std::string(200, 'f'));
  }
  ASSERT_EQ(session.flush(), ERROR_SUCCESS);
  EXPECT_TRUE(waitForCount(expected.size()));
  // Closing the consumer ends the follow; ProcessTrace then returns ERROR_CANCELLED.
  EXPECT_EQ(os::CloseTrace(consumer), ERROR_SUCCESS);
  follower.join();
  EXPECT_EQ(result.load(), os::ERROR_CANCELLED);
  std::lock_guard<std::mutex> guard(seen.lock);
  EXPECT_EQ(seen.texts, expected);
  session.stop();
}

// Three distinct failures, each reported through lastError: a missing file, a file that is not a
// trace, and a live session that does not exist.
TEST(EtlFile, OpenTraceTellsWhyItCannot) {
  TempMachineRoot root;
  os::EVENT_TRACE_LOGFILEW missing;
  missing.LogFileName = L"C:\\missing.etl";
  EXPECT_EQ(os::OpenTraceW(&missing), os::INVALID_PROCESSTRACE_HANDLE);
  EXPECT_EQ(os::lastError(), ERROR_FILE_NOT_FOUND);

  // 8192 bytes of 'x' give the reader a file with no valid trace header.
  writeTextFile(root.hostPath("drive_c/not-a-trace.etl"), std::string(8192, 'x'));
  os::EVENT_TRACE_LOGFILEW other;
  other.LogFileName = L"C:\\not-a-trace.etl";
  EXPECT_EQ(os::OpenTraceW(&other), os::INVALID_PROCESSTRACE_HANDLE);
  EXPECT_EQ(os::lastError(), ERROR_BAD_FORMAT);

  os::EVENT_TRACE_LOGFILEW live;
  live.LoggerName = L"NoSuchSession";
  live.ProcessTraceMode = os::PROCESS_TRACE_MODE_REAL_TIME;
  EXPECT_EQ(os::OpenTraceW(&live), os::INVALID_PROCESSTRACE_HANDLE);
  EXPECT_EQ(os::lastError(), os::ERROR_WMI_INSTANCE_NOT_FOUND);
}

}  // namespace

// Both directions of the channel from the app's side: its pipe server (peer check, frames,
// a single instance) and SendMessageToSVC.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "common/ui_frame.h"
#include "notifier/app_pipe_server.h"
#include "notifier/service_link.h"
#include "os/pipe.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/unit/notifier/fake_service.h"
#include "tests/unit/notifier/notifier_fakes.h"

namespace {

using namespace notifier;
using notifier::test::FakeService;
using notifier::test::FakeServiceLink;

// What the pipe thread delivered, for the test thread to wait on.
class Received {
 public:
  // Returns the callback the pipe server's thread calls for each accepted message. It appends
  // under the lock and wakes any waitFor, so the test thread never reads messages_ while the pipe
  // thread writes it.
  AppPipeServer::Sink sink() {
    return [this](const std::wstring& message) {
      std::lock_guard<std::mutex> guard(lock_);
      messages_.push_back(message);
      wake_.notify_all();
    };
  }
  // Blocks until at least count messages have arrived, or returns false after 30 seconds. The
  // predicate form copes with spurious wake-ups and with messages that arrived before the wait
  // began.
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    return wake_.wait_for(guard, std::chrono::seconds(30), [&] { return messages_.size() >= count; });
  }
  // Returns a copy taken under the lock, so callers can inspect it while the pipe thread keeps
  // appending.
  std::vector<std::wstring> messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }

 private:
  // mutable so that the const messages() can lock it.
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::wstring> messages_;
};

// Connects to the app's notification pipe as a client, makes one write and closes. Returns the
// connect error if the pipe cannot be opened, otherwise the write's result. An empty vector
// connects and closes without writing anything.
DWORD writeBytes(const std::vector<std::uint8_t>& bytes) {
  os::PipeConnection pipe;
  if (DWORD connected = os::connectPipe(kNotificationPipeName, pipe); connected != ERROR_SUCCESS) return connected;
  DWORD written = bytes.empty() ? ERROR_SUCCESS : pipe.write(bytes.data(), bytes.size());
  pipe.close();
  return written;
}

// Builds the exact bytes the service would send for message, using the same ui_frame encoder that
// the server decodes against.
std::vector<std::uint8_t> frameOf(const std::wstring& message) {
  const ui_frame::Frame frame = ui_frame::encode(message);
  return {frame.begin(), frame.end()};
}

class AppPipeTest : public ::testing::Test {
 protected:
  // Each test logs to its own SkerryNotification.log in the temporary machine root. Level 3 writes
  // entries to the file and not to stdout, as the notification log tests check.
  AppPipeTest() { EXPECT_TRUE(log_->open(text::utf8ToWide(machine_.path()))); }
  std::string logPath() const { return machine_.hostPath("SkerryNotification.log"); }
  std::vector<std::string> entries() const { return notifier::test::logEntries(logPath()); }

  skerry::test::TempMachineRoot machine_;
  std::shared_ptr<NotificationLog> log_ = std::make_shared<NotificationLog>(3);
};

// The frame size is fixed at 256 bytes. One byte short or long is dropped for size, and 256 bytes
// without a terminator is dropped for its text. The empty connection leaves no log entry, since
// exactly three entries are expected.
TEST_F(AppPipeTest, OnlyWellFormedFramesReachTheWindow) {
  AppPipeServer server(log_, std::make_shared<FakeServiceLink>(os::currentProcessId()));
  Received received;
  ASSERT_EQ(server.start(received.sink()), ERROR_SUCCESS);

  // 256 bytes of 'A' have the right size but no terminating character, so only the text check can
  // reject them.
  std::vector<std::uint8_t> unterminated(256, 0x41);
  // One byte added gives 257 and one removed gives 255, the sizes named in the expected drop
  // entries.
  std::vector<std::uint8_t> tooLong = frameOf(L"45% complete");
  tooLong.push_back(0);
  std::vector<std::uint8_t> tooShort = frameOf(L"45% complete");
  tooShort.pop_back();
  EXPECT_EQ(writeBytes(tooShort), ERROR_SUCCESS);
  EXPECT_EQ(writeBytes(tooLong), ERROR_SUCCESS);
  EXPECT_EQ(writeBytes(unterminated), ERROR_SUCCESS);
  EXPECT_EQ(writeBytes({}), ERROR_SUCCESS);  // a test for the pipe: nothing sent
  EXPECT_EQ(writeBytes(frameOf(L"45% complete")), ERROR_SUCCESS);
  ASSERT_TRUE(received.waitFor(1));
  server.stop();

  EXPECT_EQ(received.messages(), std::vector<std::wstring>{L"45% complete"});
  const auto all = entries();
  EXPECT_TRUE(notifier::test::hasEntry(all, "PipeServer: Dropped a message of 255 bytes: frame is not 256 bytes"));
  EXPECT_TRUE(notifier::test::hasEntry(all, "PipeServer: Dropped a message of 257 bytes: frame is not 256 bytes"));
  EXPECT_TRUE(notifier::test::hasEntry(all, "PipeServer: Dropped a message of 256 bytes: frame text is not terminated"));
  // Exactly three entries: neither the empty connection nor the valid frame is logged.
  EXPECT_EQ(all.size(), 3u);
}

TEST_F(AppPipeTest, ASilentClientIsDroppedAfterTheReadTimeOutAndTheNextIsHeard) {
  skerry::test::ScaledClock clock(0.01);  // the 5000 ms time-out takes 50 ms
  AppPipeServer server(log_, std::make_shared<FakeServiceLink>(os::currentProcessId()));
  Received received;
  ASSERT_EQ(server.start(received.sink()), ERROR_SUCCESS);
  // The service's own process connects and stays silent, keeping its end open.
  os::PipeConnection silent;
  ASSERT_EQ(os::connectPipe(kNotificationPipeName, silent), ERROR_SUCCESS);
  // The fake link accepts this process as the service, so the drop is for silence after the read
  // time-out, not for identity; the entry names the client's PID.
  ASSERT_TRUE(notifier::test::waitForEntry(
      logPath(), "PipeServer: No message within 5000 ms, client dropped: PID: " +
                     std::to_string(os::currentProcessId())));
  // A new client is heard after the drop even though the silent connection is still open, so the
  // server has not stayed blocked on it.
  EXPECT_EQ(writeBytes(frameOf(L"Preparing...")), ERROR_SUCCESS);
  ASSERT_TRUE(received.waitFor(1));
  server.stop();
  EXPECT_EQ(received.messages(), std::vector<std::wstring>{L"Preparing..."});
}

TEST_F(AppPipeTest, ASecondInstanceOfThePipeIsRefused) {
  AppPipeServer first(log_, std::make_shared<FakeServiceLink>(os::currentProcessId()));
  Received received;
  ASSERT_EQ(first.start(received.sink()), ERROR_SUCCESS);
  AppPipeServer second(log_, std::make_shared<FakeServiceLink>(os::currentProcessId()));
  Received none;
  // Only one instance of the pipe may exist. The second create fails with ERROR_ACCESS_DENIED,
  // logged below as 0x5, and that server is not left running.
  EXPECT_EQ(second.start(none.sink()), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(second.running());
  EXPECT_TRUE(notifier::test::hasEntry(entries(), "PipeServer: CreateNamedPipe FAILED, GetLastError: 0x5"));
  // The first instance still hears the service.
  EXPECT_EQ(writeBytes(frameOf(L"Preparing...")), ERROR_SUCCESS);
  ASSERT_TRUE(received.waitFor(1));
  EXPECT_TRUE(none.messages().empty());
}

TEST_F(AppPipeTest, AClientThatIsNotTheRunningServiceIsRefused) {
  // The fake service runs as a separate process with one queued message, so its PID differs from
  // this test process.
  FakeService service(machine_, {.messages = {L"45% complete"}});
  ASSERT_TRUE(service.running());
  // ScmServiceLink asks the service manager for the running service's PID, instead of being handed
  // a fixed PID as in the tests above.
  AppPipeServer server(log_, std::make_shared<ScmServiceLink>(*log_));
  Received received;
  ASSERT_EQ(server.start(received.sink()), ERROR_SUCCESS);

  // This test process is not the service: it is refused and its message goes nowhere.
  EXPECT_EQ(writeBytes(frameOf(L"Close APP")), ERROR_SUCCESS);
  const std::string refused = "PipeServer: Refused a client that is not the service: PID: " +
                              std::to_string(os::currentProcessId()) +
                              " (service PID: " + std::to_string(service.processId()) + ")";
  ASSERT_TRUE(notifier::test::waitForEntry(logPath(), refused));

  // The service's own process is heard.
  EXPECT_EQ(service.send(0), ERROR_SUCCESS);
  ASSERT_TRUE(received.waitFor(1));
  server.stop();
  EXPECT_EQ(received.messages(), std::vector<std::wstring>{L"45% complete"});
}

TEST_F(AppPipeTest, NoClientIsHeardWhileTheServiceDoesNotRun) {
  AppPipeServer server(log_, std::make_shared<ScmServiceLink>(*log_));
  Received received;
  ASSERT_EQ(server.start(received.sink()), ERROR_SUCCESS);
  EXPECT_EQ(writeBytes(frameOf(L"Close APP")), ERROR_SUCCESS);
  // With no service running, the service PID is reported as 0 and the client is refused.
  ASSERT_TRUE(notifier::test::waitForEntry(
      logPath(), "PipeServer: Refused a client that is not the service: PID: " + std::to_string(os::currentProcessId()) +
                     " (service PID: 0)"));
  server.stop();
  EXPECT_TRUE(received.messages().empty());
}

TEST_F(AppPipeTest, SendMessageToSvcWritesOneFrameToTheRunningService) {
  FakeService service(machine_, {});
  ASSERT_TRUE(service.running());
  // This is the other direction: the app writes one frame to the service's pipe, and the fake
  // service records it to a file that waitForReceived polls.
  EXPECT_EQ(SendMessageToSVC(L"SVC alive?", *log_), ERROR_SUCCESS);
  EXPECT_TRUE(service.waitForReceived("SVC alive?"));
  EXPECT_TRUE(notifier::test::hasEntry(entries(), "SendMessageToSVC: Send msg to SVC: SVC alive?"));
}

TEST_F(AppPipeTest, SendMessageToSvcDropsTheMessageWhenTheServiceDoesNotRun) {
  // Without a running service the status query fails first, so exactly two entries are logged and
  // nothing is written.
  EXPECT_NE(SendMessageToSVC(L"UI START", *log_), ERROR_SUCCESS);
  const auto all = entries();
  EXPECT_EQ(all, (std::vector<std::string>{"SendMessageToSVC: Send msg to SVC: UI START",
                                           "SendMessageToSVC: QuerySkerryServiceStatus FAILED"}));
}

TEST_F(AppPipeTest, SendMessageToSvcDropsTheMessageWithoutTheServicePipe) {
  FakeService service(machine_, {.servicePipe = false, .messages = {}});
  ASSERT_TRUE(service.running());
  // The service runs but created no pipe, so connecting fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(SendMessageToSVC(L"UI START", *log_), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(notifier::test::hasEntry(entries(), "SendMessageToSVC: no service pipe"));
}

TEST_F(AppPipeTest, SendMessageToSvcNeverWritesToAServerThatIsNotTheService) {
  FakeService service(machine_, {.servicePipe = false, .messages = {}});
  ASSERT_TRUE(service.running());
  // This process takes the service pipe's name itself while the running service has none, acting
  // as a server that is not the service.
  os::PipeServer squatter;
  ASSERT_EQ(os::PipeServer::create(kServicePipeName, squatter), ERROR_SUCCESS);
  // SendMessageToSVC compares the pipe server's PID with the service's PID before writing, and
  // refuses with ERROR_ACCESS_DENIED.
  EXPECT_EQ(SendMessageToSVC(L"SVC alive?", *log_), ERROR_ACCESS_DENIED);
  os::PipeConnection connection;
  // Accepting the pending connection and reading from it shows the client closed without sending a
  // byte, hence ERROR_BROKEN_PIPE and an empty buffer.
  ASSERT_EQ(squatter.accept(connection), ERROR_SUCCESS);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(connection.readMessage(bytes, 512), ERROR_BROKEN_PIPE);  // nothing was written
  EXPECT_TRUE(bytes.empty());
  const std::string refusal = "SendMessageToSVC: Service pipe server PID: " + std::to_string(os::currentProcessId()) +
                              " is not the service (PID: " + std::to_string(service.processId()) +
                              "), message dropped";
  EXPECT_TRUE(notifier::test::hasEntry(entries(), refusal));
}

}  // namespace

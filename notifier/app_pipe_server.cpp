#include "notifier/app_pipe_server.h"

#include <mutex>
#include <vector>

#include "common/text_conversion.h"
#include "common/ui_frame.h"
#include "os/clock.h"
#include "os/pipe.h"

namespace notifier {

namespace {

constexpr const char* kTag = "PipeServer";
// One byte more than a frame, so a longer message is seen as such.
constexpr std::size_t kReadLimit = ui_frame::kFrameBytes + 1;
// How long stop() waits for the thread (documented ms); a thread still reading then keeps
// only what it shares with this object, never the object itself.
constexpr DWORD kJoinBoundMs = 5000;
// A client that connects and stays silent is dropped after this (documented ms, scaled), so
// it cannot keep the next message out.
constexpr DWORD kReadTimeoutMs = 5000;

}  // namespace

// Everything the pipe thread touches: owned jointly, so it outlives the thread whatever
// happens to the server object.
struct AppPipeServer::Shared {
  std::shared_ptr<NotificationLog> log;
  std::shared_ptr<ServiceLink> link;
  os::PipeServer server;
  std::mutex sinkLock;
  Sink sink;

  void deliver(const std::wstring& message) {
    std::lock_guard<std::mutex> guard(sinkLock);
    if (sink) sink(message);
  }

  void serve() {
    for (;;) {
      os::PipeConnection connection;
      const DWORD accepted = server.accept(connection);
      if (accepted == ERROR_OPERATION_ABORTED) return;
      if (accepted != ERROR_SUCCESS) {
        os::sleepMs(5);
        continue;
      }
      const std::uint32_t peer = connection.peerProcessId();
      const std::uint32_t service = link->serviceProcessId();
      if (service == 0 || peer != service) {
        log->write(kTag, "Refused a client that is not the service: PID: %u (service PID: %u)",
                   static_cast<unsigned>(peer), static_cast<unsigned>(service));
        connection.close();
        continue;
      }
      std::vector<std::uint8_t> bytes;
      const DWORD read = connection.readMessage(bytes, kReadLimit, kReadTimeoutMs);
      connection.close();
      if (read == ERROR_BROKEN_PIPE) continue;  // a test for the pipe: nothing was sent
      if (read == ERROR_OPERATION_ABORTED) return;  // stop() ended the read
      if (read == ERROR_SEM_TIMEOUT) {
        log->write(kTag, "No message within %u ms, client dropped: PID: %u",
                   static_cast<unsigned>(kReadTimeoutMs), static_cast<unsigned>(peer));
        continue;
      }
      if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA) {
        log->write(kTag, "ReadFile GetLastError: 0x%x", static_cast<unsigned>(read));
        continue;
      }
      const ui_frame::Decoded decoded = ui_frame::decode(bytes.data(), bytes.size());
      if (!decoded.message) {
        log->write(kTag, "Dropped a message of %u bytes: %s", static_cast<unsigned>(bytes.size()),
                   ui_frame::describe(decoded.error));
        continue;
      }
      deliver(*decoded.message);
    }
  }
};

AppPipeServer::AppPipeServer(std::shared_ptr<NotificationLog> log, std::shared_ptr<ServiceLink> link)
    : shared_(std::make_shared<Shared>()) {
  shared_->log = std::move(log);
  shared_->link = std::move(link);
}

AppPipeServer::~AppPipeServer() { stop(); }

DWORD AppPipeServer::start(Sink sink) {
  if (thread_.valid()) return ERROR_ALREADY_EXISTS;
  const DWORD created = os::PipeServer::create(kNotificationPipeName, shared_->server);
  if (created != ERROR_SUCCESS) {
    shared_->log->write(kTag, "CreateNamedPipe FAILED, GetLastError: 0x%x", static_cast<unsigned>(created));
    return created;
  }
  {
    std::lock_guard<std::mutex> guard(shared_->sinkLock);
    shared_->sink = std::move(sink);
  }
  auto shared = shared_;
  const DWORD started = os::Thread::start([shared] { shared->serve(); }, thread_);
  if (started != ERROR_SUCCESS) {
    shared_->server.stop();
    std::lock_guard<std::mutex> guard(shared_->sinkLock);
    shared_->sink = nullptr;
  }
  return started;
}

void AppPipeServer::stop() {
  shared_->server.stop();
  {
    std::lock_guard<std::mutex> guard(shared_->sinkLock);
    shared_->sink = nullptr;
  }
  if (thread_.valid()) {
    if (thread_.join(kJoinBoundMs) != WAIT_OBJECT_0) thread_.detach();
    thread_ = os::Thread();
  }
}

bool AppPipeServer::running() const { return thread_.valid() && !thread_.finished(); }

}  // namespace notifier

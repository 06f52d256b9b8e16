// The registration that lets the worker's stop wake the pipe server.
#include "service/notify/pipe_server_control.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/clock.h"
#include "os/pipe.h"
#include "service/worker/skerry_svc_work.h"

namespace {

// Never destroyed: the pipe server task may still run while the process ends.
struct Control {
  std::mutex lock;
  std::condition_variable left;
  os::PipeServer* server = nullptr;
  int serving = 0;
};
Control& control() {
  static Control* const state = new Control();
  return *state;
}

}  // namespace

bool RegisterNotificationPipeServer(os::PipeServer& server) {
  Control& c = control();
  std::lock_guard<std::mutex> guard(c.lock);
  // Checked under the lock the stop takes too: either the stop sees this server and wakes it,
  // or this sees the worker stopped and the task ends at once.
  if (!SkerrySvcWork::getInstance()->m_bRunning.load()) return false;
  c.server = &server;
  ++c.serving;
  return true;
}

void UnregisterNotificationPipeServer(os::PipeServer& server) {
  Control& c = control();
  std::lock_guard<std::mutex> guard(c.lock);
  // Closed here, under the lock a stop takes, so that once a stop saw the task leave, the
  // pipe is gone too and no stop can touch a server being closed.
  server = os::PipeServer();
  if (c.server == &server) c.server = nullptr;
  if (c.serving > 0) --c.serving;
  c.left.notify_all();
}

bool StopNotificationPipeServer(DWORD waitMs) {
  Control& c = control();
  std::unique_lock<std::mutex> guard(c.lock);
  if (c.server) c.server->stop();
  return c.left.wait_for(guard, std::chrono::milliseconds(os::scaledMilliseconds(waitMs)),
                         [&c] { return c.serving == 0; });
}

bool IsNotificationPipeServerRunning() {
  Control& c = control();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.serving > 0;
}

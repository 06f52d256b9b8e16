#include "os/posix/trace_sender.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

#include "os/posix/trace_format.h"
#include "os/posix/trace_store.h"

namespace os::tracing {

namespace {

// Real milliseconds a send may wait for room at a session before the batch is given up.
constexpr unsigned kSendTimeoutMs = 1000;
// How long the process's exit waits for the queue to drain.
constexpr auto kExitDrainLimit = std::chrono::milliseconds(1000);

// Queued bytes and what they are: several entries may share one event's bytes.
struct Entry {
  std::shared_ptr<Target> target;
  std::uint32_t offset;
  std::uint32_t size;
  bool control;
};

struct Queue {
  std::vector<char> bytes;
  std::vector<Entry> entries;
  void clear() {
    bytes.clear();  // keeps its capacity: no allocation per event once warm
    entries.clear();
  }
};

// Lives for the whole process (never destroyed), so writers running during exit find it.
struct Sender {
  std::mutex lock;
  std::condition_variable work;
  std::condition_variable idle;
  Queue pending;  // guarded by lock
  bool sending = false;
  bool threadStarted = false;
  bool threadWaiting = false;  // only then does a writer pay for a wake-up

  std::mutex targetsLock;
  std::map<std::string, std::weak_ptr<Target>> targets;
};

Sender& sender() {
  static Sender* instance = new Sender;
  return *instance;
}

// True when the datagram went out; a session that went away marks its target dead.
bool sendDatagram(Target& target, const std::string& bytes) {
  if (target.dead.load()) return false;
  const ssize_t sent = ::send(target.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent == static_cast<ssize_t>(bytes.size())) return true;
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) target.dead = true;
  return false;
}

class Batch {
 public:
  explicit Batch(std::shared_ptr<Target> target) : target_(std::move(target)) {}
  void add(const char* record, std::size_t size) {
    if (count_ > 0 && bytes_.size() + size > sizeof(DatagramHeader) + kBatchLimit) send();
    if (count_ == 0) bytes_.assign(sizeof(DatagramHeader), '\0');
    bytes_.append(record, size);
    ++count_;
  }
  void send() {
    if (count_ == 0) return;
    DatagramHeader header = makeDatagramHeader(DatagramKind::Events);
    header.count = count_;
    header.lostBefore = target_->lost.exchange(0);
    std::memcpy(bytes_.data(), &header, sizeof header);
    if (!sendDatagram(*target_, bytes_)) target_->lost += count_ + header.lostBefore;
    count_ = 0;
    bytes_.clear();
  }

 private:
  std::shared_ptr<Target> target_;
  std::string bytes_;
  std::uint32_t count_ = 0;
};

void deliver(const Queue& queue) {
  std::map<Target*, Batch> batches;
  for (const Entry& entry : queue.entries) {
    auto at = batches.find(entry.target.get());
    if (at == batches.end()) at = batches.emplace(entry.target.get(), Batch(entry.target)).first;
    const char* bytes = queue.bytes.data() + entry.offset;
    if (entry.control) {
      at->second.send();
      sendDatagram(*entry.target, std::string(bytes, entry.size));
    } else {
      at->second.add(bytes, entry.size);
    }
  }
  for (auto& [target, batch] : batches) batch.send();
}

void senderThread() {
  Sender& s = sender();
  Queue sending;
  std::unique_lock<std::mutex> guard(s.lock);
  for (;;) {
    s.threadWaiting = true;
    s.work.wait(guard, [&] { return !s.pending.entries.empty(); });
    s.threadWaiting = false;
    std::swap(sending, s.pending);
    s.sending = true;
    guard.unlock();
    deliver(sending);
    sending.clear();  // drop the targets before the queue looks idle
    guard.lock();
    s.sending = false;
    if (s.pending.entries.empty()) s.idle.notify_all();
  }
}

// Events written just before the process ends still reach their sessions.
void drainAtExit() {
  Sender& s = sender();
  std::unique_lock<std::mutex> guard(s.lock);
  s.idle.wait_for(guard, kExitDrainLimit, [&] { return s.pending.entries.empty() && !s.sending; });
}

// With s.lock held: false when no sender thread can be had.
bool ensureThread(Sender& s) {
  if (s.threadStarted) return true;
  try {
    std::thread(senderThread).detach();
  } catch (const std::system_error&) {
    return false;  // the next write tries again
  }
  std::atexit(drainAtExit);
  s.threadStarted = true;
  return true;
}

}  // namespace

Target::~Target() { ::close(fd); }

std::shared_ptr<Target> connectTarget(const std::string& root, const std::string& sessionKey,
                                      std::uint64_t instance) {
  Sender& s = sender();
  const std::string folder = socketFolder(root);
  const std::string name = sessionKey + ".sock";
  const std::string key = folder + "/" + name + "#" + std::to_string(instance);
  std::lock_guard<std::mutex> guard(s.targetsLock);
  auto at = s.targets.find(key);
  if (at != s.targets.end()) {
    if (auto target = at->second.lock(); target && !target->dead.load()) return target;
  }
  // Forget what nobody holds any more before adding.
  for (auto it = s.targets.begin(); it != s.targets.end();)
    it = it->second.expired() ? s.targets.erase(it) : std::next(it);
  const int fd = connectDatagramSocket(folder, name, kSendTimeoutMs);
  if (fd < 0) return nullptr;
  auto target = std::make_shared<Target>(key, fd);
  s.targets[key] = target;
  return target;
}

bool queueEvent(const std::shared_ptr<Target>* targets, std::size_t targetCount,
                const RecordHeader& header, const EVENT_DATA_DESCRIPTOR* data, DWORD dataCount) {
  Sender& s = sender();
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Queue& queue = s.pending;
    if (queue.bytes.size() + header.size > kSendQueueLimit || !ensureThread(s)) {
      for (std::size_t i = 0; i < targetCount; ++i) targets[i]->lost += 1;
      return false;
    }
    const auto offset = static_cast<std::uint32_t>(queue.bytes.size());
    queue.bytes.resize(queue.bytes.size() + header.size, '\0');
    char* record = queue.bytes.data() + offset;
    std::memcpy(record, &header, sizeof header);
    std::size_t at = sizeof header;
    for (DWORD i = 0; i < dataCount; ++i) {
      if (data[i].Reserved != 0 || data[i].Size == 0) continue;
      std::memcpy(record + at, reinterpret_cast<const void*>(data[i].Ptr), data[i].Size);
      at += data[i].Size;
    }
    for (std::size_t i = 0; i < targetCount; ++i)
      queue.entries.push_back(Entry{targets[i], offset, header.size, false});
    wake = s.threadWaiting;
  }
  if (wake) s.work.notify_one();
  return true;
}

void queueControl(const std::shared_ptr<Target>& target, const std::string& datagram) {
  Sender& s = sender();
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!ensureThread(s)) return;
    Queue& queue = s.pending;
    const auto offset = static_cast<std::uint32_t>(queue.bytes.size());
    queue.bytes.insert(queue.bytes.end(), datagram.begin(), datagram.end());
    queue.entries.push_back(Entry{target, offset, static_cast<std::uint32_t>(datagram.size()), true});
    wake = s.threadWaiting;
  }
  if (wake) s.work.notify_one();
}

}  // namespace os::tracing

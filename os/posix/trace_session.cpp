// Sessions: StartTraceW, EnableTraceEx2, ControlTraceW, and the thread of each session of this
// process that receives events, stores them in the log file and hands them to real-time
// consumers.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "os/clock.h"
#include "os/file.h"
#include "os/machine.h"
#include "os/posix/trace_etl.h"
#include "os/posix/trace_format.h"
#include "os/posix/trace_internal.h"
#include "os/posix/trace_sender.h"
#include "os/posix/trace_store.h"
#include "os/trace.h"

namespace os {

namespace {

using namespace tracing;

// Real milliseconds a flush or a stop waits for the session (and its consumers) to answer.
constexpr unsigned kAnswerTimeoutMs = 5000;
// Real-time records a session holds while no consumer is attached yet.
constexpr std::size_t kHeldRecordLimit = 4 * 1024 * 1024;

// State of one session started by this process. The fields above the lock are set in StartTraceW
// before the session thread is created and only read afterwards; the fields below are guarded by
// lock.
struct Session {
  TRACEHANDLE handle = 0;
  std::string root;
  std::string key;
  DWORD bufferSizeBytes = 0;
  DWORD minimumBuffers = 0;
  DWORD maximumBuffers = 0;
  DWORD clientContext = 0;
  bool realTime = false;
  bool hasFile = false;
  // The bound datagram socket named after the key in the machine's socket folder; only the session
  // thread reads it, and finish closes it.
  int socketFd = -1;
  // An eventfd that stopLocal writes to so that the thread's poll returns; forget closes it once
  // the session leaves the table.
  int wakeFd = -1;
  EtlWriter writer;  // used by the session thread only, once it runs
  // Set only by stopLocal; the thread's loop tests it after each poll and drain, then runs finish.
  std::atomic<bool> stopRequested{false};

  std::mutex lock;
  std::condition_variable changed;
  SessionDescriptor descriptor;                               // providers change, under lock
  std::vector<std::shared_ptr<RealTimeConsumer>> consumers;   // under lock
  std::deque<std::string> held;                               // under lock
  std::size_t heldBytes = 0;                                  // under lock
  // flushLocal takes its sequence from nextFlush, and completeFlush raises flushed to the highest
  // sequence handled, so a waiter is done once flushed >= its sequence.
  std::uint64_t nextFlush = 1;                                // under lock
  std::uint64_t flushed = 0;                                  // under lock
  bool ending = false;   // under lock; consumers have been told, no new one may attach
  bool stopped = false;  // under lock; the thread's last act, so its work is all done
  DWORD eventsLost = 0;                                       // under lock
  DWORD realTimeLost = 0;                                     // under lock
  DWORD buffersWritten = 0;                                   // under lock
};

// Lives for the whole process (never destroyed): a session thread may outlive main.
struct Sessions {
  // Guards byHandle and nextHandle. Handles start at 1 and only grow, so 0 never names a session,
  // and ControlTraceW uses 0 to mean lookup by name.
  std::mutex lock;
  std::map<TRACEHANDLE, std::shared_ptr<Session>> byHandle;
  TRACEHANDLE nextHandle = 1;
};

Sessions& sessions() {
  // Allocated and never freed, so no static destructor runs while a detached session thread still
  // uses the table.
  static Sessions* instance = new Sessions;
  return *instance;
}

std::shared_ptr<Session> findByHandle(TRACEHANDLE handle) {
  Sessions& all = sessions();
  std::lock_guard<std::mutex> guard(all.lock);
  auto at = all.byHandle.find(handle);
  return at == all.byHandle.end() ? nullptr : at->second;
}

// A linear scan that returns the first session, in handle order, that matches both root and key.
std::shared_ptr<Session> findByKey(const std::string& root, const std::string& key) {
  Sessions& all = sessions();
  std::lock_guard<std::mutex> guard(all.lock);
  for (auto& [handle, session] : all.byHandle)
    if (session->root == root && session->key == key) return session;
  return nullptr;
}

// A handle this process gave out whose session has ended since.
bool handleEnded(TRACEHANDLE handle) {
  Sessions& all = sessions();
  std::lock_guard<std::mutex> guard(all.lock);
  // Handles are given out in increasing order, so a nonzero handle below nextHandle that is
  // missing from the table was given out and later removed. Example: with nextHandle 4 and the
  // table holding {1, 3}, handle 2 has ended, while handle 5 was never given out.
  return handle != 0 && handle < all.nextHandle && all.byHandle.count(handle) == 0;
}

DWORD unknownHandle(TRACEHANDLE handle) {
  return handleEnded(handle) ? ERROR_WMI_INSTANCE_NOT_FOUND : ERROR_INVALID_HANDLE;
}

// Waits until the session's thread has finished, then drops the session. The thread is
// detached: it ends by itself when stopped from another process, and then nobody may be
// left to join it.
void forget(const std::shared_ptr<Session>& session) {
  {
    std::unique_lock<std::mutex> guard(session->lock);
    // Waits up to 2 × 5000 = 10000 ms for the thread's stopped flag; on timeout the session is
    // still dropped from the table.
    session->changed.wait_for(guard, std::chrono::milliseconds(2 * kAnswerTimeoutMs),
                              [&] { return session->stopped; });
  }
  Sessions& all = sessions();
  std::lock_guard<std::mutex> guard(all.lock);
  auto at = all.byHandle.find(session->handle);
  // Erases only if the entry is still this very session, so a second forget of the same session
  // neither erases again nor closes wakeFd twice.
  if (at != all.byHandle.end() && at->second == session) {
    all.byHandle.erase(at);
    ::close(session->wakeFd);  // only the owner writes to it, and never after this
  }
}

bool isStopped(Session& session) {
  std::lock_guard<std::mutex> guard(session.lock);
  return session.stopped;
}

std::uint64_t newInstance() {
  // Mixes two 32-bit random_device draws with the steady clock count. The result tells this start
  // of a session apart from a later one under the same key, for the instance checks in finish and
  // controlRemote.
  std::random_device random;
  return (std::uint64_t{random()} << 32) ^ random() ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void reply(const std::string& root, const char* name, std::uint64_t sequence, std::uint32_t status) {
  // An empty reply name means the sender wants no answer (flushLocal sends ""), so nothing is
  // sent.
  if (name[0] == '\0') return;
  sendDatagramTo(replyFolder(root), name, controlDatagram(DatagramKind::Reply, sequence, "", status));
}

// ---- the session thread -------------------------------------------------------------------

void deliverRealTime(Session& s, const char* record, std::size_t size) {
  // The session lock is taken before each consumer's lock, the same order as attachConsumer. With
  // no consumer, records are held up to 4 MiB in total, and each record that would pass that limit
  // counts one realTimeLost. Example: with heldBytes at 4 MiB minus 100, a 200-byte record is
  // dropped.
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.consumers.empty()) {
    if (s.heldBytes + size > kHeldRecordLimit) {
      ++s.realTimeLost;
      return;
    }
    s.held.emplace_back(record, size);
    s.heldBytes += size;
    return;
  }
  for (const auto& consumer : s.consumers) {
    {
      std::lock_guard<std::mutex> consumerGuard(consumer->lock);
      // A marker of 0 marks an event; completeFlush queues empty items that carry the flush
      // sequence instead.
      consumer->queue.push_back(RealTimeItem{std::string(record, size), 0});
    }
    consumer->changed.notify_all();
  }
}

void storeEvents(Session& s, const DatagramHeader& header, const char* data, std::size_t size) {
  // Starts from the sender's own count of events lost before this datagram, then adds one for each
  // record the file writer refuses.
  DWORD lost = header.lostBefore;
  std::uint32_t seen = 0;
  forEachRecord(data, size, [&](const char* record, std::size_t length) {
    // Records past the header's count are skipped. seen counts every record forEachRecord yields,
    // including the skipped ones.
    if (seen++ >= header.count) return;
    if (s.hasFile && !s.writer.append(record, length)) ++lost;
    if (s.realTime) deliverRealTime(s, record, length);
  });
  if (lost) {
    std::lock_guard<std::mutex> guard(s.lock);
    s.eventsLost += lost;
  }
}

void completeFlush(Session& s, const DatagramHeader& header) {
  // The file is flushed before the markers are queued and flushed is raised, so a flushLocal
  // waiter wakes only after the file has been flushed.
  if (s.hasFile) s.writer.flush();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& consumer : s.consumers) {
      {
        std::lock_guard<std::mutex> consumerGuard(consumer->lock);
        consumer->queue.push_back(RealTimeItem{std::string(), header.sequence});
        // markerQueued lets flushLocal tell whether this consumer was given a marker for its
        // sequence.
        consumer->markerQueued = header.sequence;
      }
      consumer->changed.notify_all();
    }
    // max keeps flushed from going down when a lower sequence arrives after a higher one.
    s.flushed = std::max(s.flushed, header.sequence);
    s.buffersWritten = s.writer.buffersWritten();
  }
  s.changed.notify_all();
}

// Remembers the first Stop datagram. It is answered only at the end of finish, after the file is
// closed and consumers are told; any later Stop in the same drain is answered at once.
struct StopRequest {
  bool requested = false;
  std::uint64_t sequence = 0;
  char reply[sizeof(DatagramHeader::reply)] = {};
};

// Handles every datagram waiting on the socket; false when a stop was asked for.
void drainSocket(Session& s, std::vector<char>& buffer, StopRequest& stop) {
  for (;;) {
    // MSG_DONTWAIT makes recv return an error once the socket is empty, instead of blocking the
    // thread.
    const ssize_t n = ::recv(s.socketFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Datagrams of 0 up to sizeof(DatagramHeader) − 1 bytes are skipped. Any negative result other
    // than EINTR ends the drain.
    if (n < static_cast<ssize_t>(sizeof(DatagramHeader))) {
      if (n < 0) return;  // EAGAIN: nothing more
      continue;
    }
    DatagramHeader header;
    std::memcpy(&header, buffer.data(), sizeof header);
    // Forces the reply name to end within its array, so reply() reads a bounded string.
    header.reply[sizeof header.reply - 1] = '\0';
    // Datagrams with another magic or version are dropped without an answer.
    if (header.magic != kDatagramMagic || header.version != kDatagramVersion) continue;
    const char* data = buffer.data() + sizeof header;
    const std::size_t size = static_cast<std::size_t>(n) - sizeof header;
    switch (header.kind) {
      case DatagramKind::Events: storeEvents(s, header, data, size); break;
      case DatagramKind::Flush:
        completeFlush(s, header);
        // A remote flusher is answered only after completeFlush, so its ControlTraceW returns
        // after the file flush.
        reply(s.root, header.reply, header.sequence, ERROR_SUCCESS);
        break;
      case DatagramKind::Stop:
        if (!stop.requested) {
          stop.requested = true;
          stop.sequence = header.sequence;
          std::memcpy(stop.reply, header.reply, sizeof stop.reply);
        } else {
          reply(s.root, header.reply, header.sequence, ERROR_SUCCESS);
        }
        break;
      // Reply datagrams go to reply sockets, not to the session socket, so they are ignored here.
      case DatagramKind::Reply: break;
    }
  }
}

void finish(Session& s, std::vector<char>& buffer, StopRequest& stop) {
  {
    // The socket goes first, so that a new session of the same name never loses its own.
    FolderLock lock;
    // Under the folder lock, the socket file and descriptor are removed only if the descriptor
    // still carries this instance; a newer session that already took the key keeps its own.
    lock.acquire(s.root);
    SessionDescriptor current;
    if (readDescriptor(s.root, s.key, current) == ERROR_SUCCESS &&
        current.instance == s.descriptor.instance) {
      ::unlink((socketFolder(s.root) + "/" + s.key + ".sock").c_str());
      removeDescriptor(s.root, s.key);
    }
  }
  // Senders still connected may have queued more.
  StopRequest later;
  // Drains datagrams that arrived before the unlink. A Stop among them is answered at once,
  // because the first stop, if any, is answered below.
  drainSocket(s, buffer, later);
  if (later.requested) reply(s.root, later.reply, later.sequence, ERROR_SUCCESS);
  ::close(s.socketFd);
  DWORD lost = 0;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    lost = s.eventsLost;
  }
  // The file is closed with the loss count read under the lock, after the last drain has added to
  // it.
  if (s.hasFile) s.writer.close(fileTimeNow(), lost);
  std::vector<std::shared_ptr<RealTimeConsumer>> consumers;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Taking the consumer list and setting ending under one lock means attachConsumer can no
    // longer add a consumer that would miss sessionEnded.
    consumers.swap(s.consumers);
    s.held.clear();
    s.ending = true;
  }
  for (const auto& consumer : consumers) {
    {
      std::lock_guard<std::mutex> consumerGuard(consumer->lock);
      consumer->sessionEnded = true;
    }
    consumer->changed.notify_all();
  }
  // Runs after the descriptor removal above, which happens when it was still this instance's.
  refreshProviders(s.root);
  // The first stopper is answered only now, after the file is closed and consumers are told the
  // session ended.
  if (stop.requested) reply(s.root, stop.reply, stop.sequence, ERROR_SUCCESS);
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.buffersWritten = s.writer.buffersWritten();
    // stopped is set last, under the lock, because forget, flushLocal and isStopped take it to
    // mean the thread's work is done.
    s.stopped = true;
  }
  s.changed.notify_all();
}

// The thread holds its own shared_ptr, so the Session outlives forget's erase from the table.
void sessionThread(std::shared_ptr<Session> session) {
  Session& s = *session;
  std::vector<char> buffer(kMaxDatagram);
  StopRequest stop;
  // FlushTimer is in seconds; it is multiplied by 1000 before scaledMilliseconds, so a timer of 2
  // enters as 2000.
  const auto flushInterval =
      std::chrono::milliseconds(scaledMilliseconds(s.descriptor.flushTimer * 1000));
  std::chrono::steady_clock::time_point flushDue{};
  bool flushPending = false;
  while (!stop.requested && !s.stopRequested.load()) {
    // Without a pending flush, poll waits with no timeout; otherwise it waits for the milliseconds
    // left until flushDue, clamped at 0.
    int timeout = -1;
    if (flushPending) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          flushDue - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    pollfd waits[2] = {{s.socketFd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
    // A poll failure other than EINTR leaves the loop and goes straight to finish.
    if (::poll(waits, 2, timeout) < 0 && errno != EINTR) break;
    if (waits[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // The read resets the eventfd counter so later polls do not return at once. Its result is
      // unused because the loop condition checks stopRequested.
      [[maybe_unused]] const ssize_t n = ::read(s.wakeFd, &count, sizeof count);
    }
    drainSocket(s, buffer, stop);
    // When FlushTimer is 0, the file is flushed after every drain that wrote to it. Otherwise the
    // first dirty pass starts the timer and a later pass flushes once it has passed. Example:
    // events at t=0 with a one-second timer set flushDue near t=1 s; poll times out then and the
    // file is flushed. If the writer is clean again (say, after a Flush datagram), the pending
    // timer is dropped.
    if (s.hasFile && s.writer.dirty()) {
      if (s.descriptor.flushTimer == 0) {
        s.writer.flush();
      } else if (!flushPending) {
        flushPending = true;
        flushDue = std::chrono::steady_clock::now() + flushInterval;
      } else if (std::chrono::steady_clock::now() >= flushDue) {
        s.writer.flush();
        flushPending = false;
      }
    } else {
      flushPending = false;
    }
  }
  finish(s, buffer, stop);
}

// ---- operations ---------------------------------------------------------------------------

DWORD flushLocal(const std::shared_ptr<Session>& session) {
  std::uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> guard(session->lock);
    if (session->stopped) return ERROR_WMI_INSTANCE_NOT_FOUND;
    // Each flush of this process takes the next sequence, which is compared later with flushed and
    // with each consumer's markers.
    sequence = session->nextFlush++;
  }
  auto target = connectTarget(session->root, session->key, session->descriptor.instance);
  // A null target means nothing listens on the session socket any more.
  if (!target) return ERROR_WMI_INSTANCE_NOT_FOUND;
  // Behind every event this process queued for the session before.
  queueControl(target, controlDatagram(DatagramKind::Flush, sequence, ""));
  const auto limit = std::chrono::milliseconds(kAnswerTimeoutMs);
  std::vector<std::shared_ptr<RealTimeConsumer>> consumers;
  {
    std::unique_lock<std::mutex> guard(session->lock);
    if (!session->changed.wait_for(guard, limit, [&] {
          return session->flushed >= sequence || session->stopped;
        }))
      return ERROR_TIMEOUT;
    // The consumer list is copied under the session lock, so the waits below lock only each
    // consumer.
    consumers = session->consumers;
  }
  for (const auto& consumer : consumers) {
    std::unique_lock<std::mutex> guard(consumer->lock);
    // Gives up on a consumer that got no marker for this flush (markerQueued below sequence, e.g.
    // it attached later), that has passed it, or that is closed or ended. A 5 s timeout here still
    // yields ERROR_SUCCESS.
    consumer->changed.wait_for(guard, limit, [&] {
      return consumer->markerQueued < sequence || consumer->markerPassed >= sequence ||
             consumer->closed || consumer->sessionEnded;
    });
  }
  return ERROR_SUCCESS;
}

void stopLocal(const std::shared_ptr<Session>& session) {
  // Flushes first so events this process queued reach the file before the stop; the flush result
  // is ignored.
  flushLocal(session);
  // The owner stops through this flag and the eventfd, not a Stop datagram, so finish has no stop
  // to answer unless another process also sent one.
  session->stopRequested = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(session->wakeFd, &one, sizeof one);
  forget(session);
}

void copyText(EVENT_TRACE_PROPERTIES* p, DWORD offset, const std::wstring& text) {
  // Writes the string and its terminator only when the offset lies past the fixed structure and
  // the whole string fits in BufferSize; otherwise it writes nothing. Example: BufferSize of
  // sizeof plus 64 bytes and a 40-character name with 4-byte wchar_t needs 164 bytes, so it is
  // skipped.
  if (offset < sizeof(EVENT_TRACE_PROPERTIES)) return;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (std::size_t{offset} + bytes > p->Wnode.BufferSize) return;
  std::memcpy(reinterpret_cast<char*>(p) + offset, text.c_str(), bytes);
}

void fillProperties(EVENT_TRACE_PROPERTIES* p, const SessionDescriptor& d, TRACEHANDLE handle) {
  p->Wnode.Guid = d.guid;
  // HistoricalContext carries the handle; controlRemote passes 0.
  p->Wnode.HistoricalContext = handle;
  p->Wnode.Flags |= WNODE_FLAG_TRACED_GUID;
  p->BufferSize = d.bufferSizeKb;
  p->MaximumFileSize = d.maximumFileSizeMb;
  p->LogFileMode = d.logFileMode;
  p->FlushTimer = d.flushTimer;
  copyText(p, p->LoggerNameOffset, d.name);
  if (!d.logFileName.empty()) copyText(p, p->LogFileNameOffset, d.logFileName);
}

void fillLocal(EVENT_TRACE_PROPERTIES* p, Session& s) {
  std::lock_guard<std::mutex> guard(s.lock);
  fillProperties(p, s.descriptor, s.handle);
  p->Wnode.ClientContext = s.clientContext;
  p->MinimumBuffers = s.minimumBuffers;
  p->MaximumBuffers = s.maximumBuffers;
  // Reports minimumBuffers as the buffer count, but at least 1.
  p->NumberOfBuffers = std::max<DWORD>(s.minimumBuffers, 1);
  p->EventsLost = s.eventsLost;
  p->BuffersWritten = s.buffersWritten;
  p->RealTimeBuffersLost = s.realTimeLost;
}

DWORD controlRemote(const std::string& root, const std::string& key, EVENT_TRACE_PROPERTIES* p,
                    DWORD controlCode) {
  SessionDescriptor descriptor;
  // Serves a session owned by another process, known only through its descriptor and socket.
  if (readDescriptor(root, key, descriptor) != ERROR_SUCCESS) return ERROR_WMI_INSTANCE_NOT_FOUND;
  const std::string socketName = key + ".sock";
  // A descriptor with no listening socket is removed under the folder lock, but only if it still
  // carries the instance read above.
  if (!socketListening(socketFolder(root), socketName)) {
    FolderLock lock;
    lock.acquire(root);
    SessionDescriptor current;
    if (readDescriptor(root, key, current) == ERROR_SUCCESS &&
        current.instance == descriptor.instance)
      removeDescriptor(root, key);  // its process died without stopping it
    return ERROR_WMI_INSTANCE_NOT_FOUND;
  }
  if (controlCode != EVENT_TRACE_CONTROL_QUERY) {
    // One counter for the whole process, so each remote control gets a distinct sequence to match
    // its reply against.
    static std::atomic<std::uint64_t> sequence{1};
    const std::uint64_t mine = sequence++;
    ReplySocket replySocket;
    if (DWORD error = replySocket.open(root); error != ERROR_SUCCESS) return error;
    const DatagramKind kind =
        controlCode == EVENT_TRACE_CONTROL_STOP ? DatagramKind::Stop : DatagramKind::Flush;
    // Behind the events this process queued for the session, as they were written before.
    auto target = connectTarget(root, key, descriptor.instance);
    if (!target) return ERROR_WMI_INSTANCE_NOT_FOUND;
    queueControl(target, controlDatagram(kind, mine, replySocket.name()));
    std::uint32_t status = 0;
    // The returned status is not checked; only a reply within 5 s matters. A query sends nothing
    // and only reads the descriptor.
    if (!replySocket.waitReply(mine, kAnswerTimeoutMs, status)) return ERROR_TIMEOUT;
  }
  // Fills only what the descriptor holds; the loss and buffer counters stay as the caller passed
  // them.
  fillProperties(p, descriptor, 0);
  return ERROR_SUCCESS;
}

}  // namespace

namespace tracing {

DWORD attachConsumer(const std::wstring& loggerName,
                     const std::shared_ptr<RealTimeConsumer>& consumer) {
  const std::string root = machineRoot();
  const std::string key = sessionKey(loggerName);
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  // Only sessions of this process take consumers: another process's live session gives
  // ERROR_NOT_SUPPORTED, and none at all gives ERROR_WMI_INSTANCE_NOT_FOUND.
  auto session = findByKey(root, key);
  if (!session) {
    SessionDescriptor descriptor;
    if (readDescriptor(root, key, descriptor) == ERROR_SUCCESS &&
        socketListening(socketFolder(root), key + ".sock"))
      return ERROR_NOT_SUPPORTED;
    return ERROR_WMI_INSTANCE_NOT_FOUND;
  }
  if (!session->realTime) return ERROR_NOT_SUPPORTED;
  std::lock_guard<std::mutex> guard(session->lock);
  if (session->ending || session->stopped) return ERROR_WMI_INSTANCE_NOT_FOUND;
  {
    std::lock_guard<std::mutex> consumerGuard(consumer->lock);
    // Held records are moved into the consumer under the session lock, the lock deliverRealTime
    // also takes, so they come before any event delivered later.
    for (std::string& record : session->held)
      consumer->queue.push_back(RealTimeItem{std::move(record), 0});
  }
  session->held.clear();
  session->heldBytes = 0;
  session->consumers.push_back(consumer);
  consumer->changed.notify_all();
  return ERROR_SUCCESS;
}

// Copies the session list under the table lock, then locks each session separately, so the table
// lock and a session lock are never held together here.
void detachConsumer(const std::shared_ptr<RealTimeConsumer>& consumer) {
  std::vector<std::shared_ptr<Session>> all;
  {
    Sessions& table = sessions();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto& [handle, session] : table.byHandle) all.push_back(session);
  }
  for (const auto& session : all) {
    std::lock_guard<std::mutex> guard(session->lock);
    auto& list = session->consumers;
    list.erase(std::remove(list.begin(), list.end(), consumer), list.end());
  }
}

}  // namespace tracing

DWORD StartTraceW(TRACEHANDLE* sessionHandle, const wchar_t* loggerName,
                  EVENT_TRACE_PROPERTIES* p) {
  // The handle is zeroed before further checks, so any failure returns 0.
  if (!sessionHandle || !loggerName || !*loggerName || !p) return ERROR_INVALID_PARAMETER;
  *sessionHandle = 0;
  if (p->Wnode.BufferSize < sizeof(EVENT_TRACE_PROPERTIES)) return ERROR_BAD_LENGTH;
  if ((p->Wnode.Flags & WNODE_FLAG_TRACED_GUID) == 0) return ERROR_INVALID_PARAMETER;
  const std::wstring name(loggerName);
  const std::string key = sessionKey(name);
  // Rejects names whose key is empty or that are longer than 1024 characters.
  if (key.empty() || name.size() > 1024) return ERROR_INVALID_PARAMETER;
  // LoggerNameOffset 0 is accepted; copyText then writes no name back.
  if (p->LoggerNameOffset != 0 &&
      (p->LoggerNameOffset < sizeof(EVENT_TRACE_PROPERTIES) ||
       std::size_t{p->LoggerNameOffset} + (name.size() + 1) * sizeof(wchar_t) > p->Wnode.BufferSize))
    return ERROR_BAD_LENGTH;

  std::wstring logFile;
  if (p->LogFileNameOffset != 0) {
    if (p->LogFileNameOffset < sizeof(EVENT_TRACE_PROPERTIES) ||
        p->LogFileNameOffset >= p->Wnode.BufferSize)
      return ERROR_BAD_LENGTH;
    const auto* text = reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(p) +
                                                        p->LogFileNameOffset);
    // room counts the wchar_t slots after the offset, and the name must end within them. Example:
    // 20 spare bytes with 4-byte wchar_t give room 5, so a NUL must appear among those 5 slots.
    const std::size_t room = (p->Wnode.BufferSize - p->LogFileNameOffset) / sizeof(wchar_t);
    const std::size_t length = std::find(text, text + room, L'\0') - text;
    if (length == room) return ERROR_BAD_LENGTH;
    logFile.assign(text, length);
  }
  const DWORD fileMode = p->LogFileMode & (EVENT_TRACE_FILE_MODE_SEQUENTIAL | EVENT_TRACE_FILE_MODE_CIRCULAR);
  const bool realTime = (p->LogFileMode & EVENT_TRACE_REAL_TIME_MODE) != 0;
  // Sequential and circular together are rejected, and a session needs a file, real-time mode, or
  // both.
  if (fileMode == (EVENT_TRACE_FILE_MODE_SEQUENTIAL | EVENT_TRACE_FILE_MODE_CIRCULAR))
    return ERROR_INVALID_PARAMETER;
  if (logFile.empty() && !realTime) return ERROR_INVALID_PARAMETER;
  if (fileMode == EVENT_TRACE_FILE_MODE_CIRCULAR && p->MaximumFileSize == 0)
    return ERROR_INVALID_PARAMETER;
  // BufferSize 0 takes the default. d.bufferSizeKb is derived from the clamped bytes, so queries
  // report the size actually used.
  const DWORD bufferKb = p->BufferSize ? p->BufferSize : kDefaultBufferKb;
  const DWORD bufferBytes =
      static_cast<DWORD>(std::clamp<std::uint64_t>(std::uint64_t{bufferKb} * 1024, kMinBufferSize, kMaxBufferSize));

  auto session = std::make_shared<Session>();
  Session& s = *session;
  s.root = machineRoot();
  s.key = key;
  s.bufferSizeBytes = bufferBytes;
  s.minimumBuffers = p->MinimumBuffers;
  s.maximumBuffers = p->MaximumBuffers;
  s.clientContext = p->Wnode.ClientContext;
  s.realTime = realTime;
  s.hasFile = !logFile.empty();
  SessionDescriptor& d = s.descriptor;
  d.name = name;
  d.guid = p->Wnode.Guid;
  d.processId = static_cast<std::uint32_t>(::getpid());
  d.instance = newInstance();
  d.logFileMode = p->LogFileMode;
  d.logFileName = logFile;
  d.logFileHostPath = logFile.empty() ? std::string() : hostPath(logFile);
  d.maximumFileSizeMb = p->MaximumFileSize;
  d.bufferSizeKb = bufferBytes / 1024;
  d.flushTimer = p->FlushTimer;

  FolderLock lock;
  // The folder lock lives until return, covering the stale-descriptor sweep, the bind, the
  // descriptor write and the thread start.
  if (DWORD error = lock.acquire(s.root); error != ERROR_SUCCESS) return error;
  // A descriptor whose socket nobody listens on is left by a process that died.
  for (auto& [otherKey, other] : readAllDescriptors(s.root)) {
    if (socketListening(socketFolder(s.root), otherKey + ".sock")) {
      // A live session of the same key makes this start fail; stale descriptors of any key are
      // removed along the way.
      if (otherKey == key) return ERROR_ALREADY_EXISTS;
      continue;
    }
    ::unlink((socketFolder(s.root) + "/" + otherKey + ".sock").c_str());
    removeDescriptor(s.root, otherKey);
  }
  DWORD error = ERROR_SUCCESS;
  s.socketFd = bindDatagramSocket(socketFolder(s.root), key + ".sock", error);
  if (s.socketFd < 0) return error;
  // Closes the socket and unlinks its file; on the paths before the descriptor write there is
  // nothing else to undo.
  auto abandon = [&](DWORD code) {
    ::close(s.socketFd);
    ::unlink((socketFolder(s.root) + "/" + key + ".sock").c_str());
    return code;
  };
  if (s.hasFile) {
    const std::size_t slash = d.logFileHostPath.rfind('/');
    // Makes the log file's parent folders; a slash at position 0 means the file sits at the root,
    // so nothing is made.
    if (slash != std::string::npos && slash > 0) {
      if (DWORD folderError = makeFolders(d.logFileHostPath.substr(0, slash));
          folderError != ERROR_SUCCESS)
        return abandon(folderError);
    }
    EtlFileSettings settings;
    settings.bufferSize = bufferBytes;
    settings.maximumFileSizeMb = p->MaximumFileSize;
    settings.logFileMode = p->LogFileMode;
    settings.sessionGuid = d.guid;
    settings.clientContext = p->Wnode.ClientContext;
    settings.loggerName = name;
    settings.startTime = fileTimeNow();
    if (DWORD fileError = s.writer.create(d.logFileHostPath, settings); fileError != ERROR_SUCCESS)
      return abandon(fileError);
  }
  s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wakeFd < 0) return abandon(ERROR_NOT_ENOUGH_MEMORY);
  // The descriptor is written only after the socket is bound, so anyone who finds it finds a
  // listening socket.
  if (DWORD writeError = writeDescriptor(s.root, key, d); writeError != ERROR_SUCCESS) {
    ::close(s.wakeFd);
    return abandon(writeError);
  }
  {
    Sessions& all = sessions();
    std::lock_guard<std::mutex> guard(all.lock);
    // The session is in the table before its thread starts; the thread's removal is handled
    // through forget.
    s.handle = all.nextHandle++;
    all.byHandle[s.handle] = session;
  }
  try {
    // Detached; forget's wait on stopped takes the place of a join.
    std::thread(sessionThread, session).detach();
  } catch (const std::system_error&) {
    removeDescriptor(s.root, key);
    ::close(s.wakeFd);
    Sessions& all = sessions();
    std::lock_guard<std::mutex> guard(all.lock);
    all.byHandle.erase(s.handle);
    return abandon(ERROR_NOT_ENOUGH_MEMORY);
  }
  fillLocal(p, s);
  *sessionHandle = s.handle;
  return ERROR_SUCCESS;
}

DWORD EnableTraceEx2(TRACEHANDLE sessionHandle, const GUID* providerId, DWORD controlCode,
                     BYTE level, QWORD matchAnyKeyword, QWORD matchAllKeyword, DWORD timeout,
                     const void* enableParameters) {
  (void)timeout;
  (void)enableParameters;  // no filters on the host
  if (!providerId) return ERROR_INVALID_PARAMETER;
  if (controlCode == EVENT_CONTROL_CODE_CAPTURE_STATE) return ERROR_NOT_SUPPORTED;
  if (controlCode != EVENT_CONTROL_CODE_ENABLE_PROVIDER &&
      controlCode != EVENT_CONTROL_CODE_DISABLE_PROVIDER)
    return ERROR_INVALID_PARAMETER;
  // Works only on sessions of this process.
  auto session = findByHandle(sessionHandle);
  if (!session) return unknownHandle(sessionHandle);
  {
    FolderLock lock;
    if (DWORD error = lock.acquire(session->root); error != ERROR_SUCCESS) return error;
    // Lock order is folder lock, then session lock. Any earlier entry for the provider is removed
    // and, on enable, re-added with the new level and keywords.
    std::lock_guard<std::mutex> guard(session->lock);
    if (session->stopped) return ERROR_WMI_INSTANCE_NOT_FOUND;
    auto& providers = session->descriptor.providers;
    providers.erase(std::remove_if(providers.begin(), providers.end(),
                                   [&](const TraceProviderEnable& p) { return p.provider == *providerId; }),
                    providers.end());
    if (controlCode == EVENT_CONTROL_CODE_ENABLE_PROVIDER)
      providers.push_back({*providerId, level, matchAnyKeyword, matchAllKeyword});
    if (DWORD error = writeDescriptor(session->root, session->key, session->descriptor);
        error != ERROR_SUCCESS)
      return error;
  }
  // Called after both locks are released.
  refreshProviders(session->root);
  return ERROR_SUCCESS;
}

DWORD ControlTraceW(TRACEHANDLE sessionHandle, const wchar_t* loggerName,
                    EVENT_TRACE_PROPERTIES* p, DWORD controlCode) {
  if (!p) return ERROR_INVALID_PARAMETER;
  if (p->Wnode.BufferSize < sizeof(EVENT_TRACE_PROPERTIES)) return ERROR_BAD_LENGTH;
  if (controlCode != EVENT_TRACE_CONTROL_QUERY && controlCode != EVENT_TRACE_CONTROL_STOP &&
      controlCode != EVENT_TRACE_CONTROL_FLUSH)
    return controlCode == 2 ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER;

  std::shared_ptr<Session> session;
  std::string root, key;
  // A nonzero handle is looked up only among this process's sessions. A zero handle looks up by
  // name, first locally, then through controlRemote.
  if (sessionHandle != 0) {
    session = findByHandle(sessionHandle);
    if (!session) return unknownHandle(sessionHandle);
  } else {
    if (!loggerName || !*loggerName) return ERROR_INVALID_PARAMETER;
    root = machineRoot();
    key = sessionKey(loggerName);
    if (key.empty()) return ERROR_WMI_INSTANCE_NOT_FOUND;
    session = findByKey(root, key);
    if (!session) return controlRemote(root, key, p, controlCode);
  }
  if (isStopped(*session)) {
    // Stopped from another process: the owner learns it here.
    forget(session);
    return ERROR_WMI_INSTANCE_NOT_FOUND;
  }
  switch (controlCode) {
    case EVENT_TRACE_CONTROL_FLUSH:
      if (DWORD error = flushLocal(session); error != ERROR_SUCCESS) return error;
      break;
    // Stop ignores the flush result. The fillLocal below reports the counters as finish left them
    // if it completed within forget's wait.
    case EVENT_TRACE_CONTROL_STOP: stopLocal(session); break;
    default: break;
  }
  fillLocal(p, *session);
  return ERROR_SUCCESS;
}

// Lists only descriptors whose socket is listening, sorted by name, and leaves stale descriptors
// in place, unlike StartTraceW.
std::vector<TraceSessionInfo> queryAllTraceSessions() {
  const std::string root = machineRoot();
  std::vector<TraceSessionInfo> all;
  for (auto& [key, d] : readAllDescriptors(root)) {
    if (!socketListening(socketFolder(root), key + ".sock")) continue;
    all.push_back(TraceSessionInfo{d.name, d.guid, d.processId, d.logFileMode, d.logFileHostPath,
                                   d.maximumFileSizeMb, d.providers});
  }
  std::sort(all.begin(), all.end(),
            [](const TraceSessionInfo& a, const TraceSessionInfo& b) { return a.name < b.name; });
  return all;
}

}  // namespace os

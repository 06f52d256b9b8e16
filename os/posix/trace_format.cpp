/*
 * Supplies the helpers shared by event writers and the file and session code: process and thread
 * ids cached per fork generation, the check and decoding of one event record, the current time as
 * a FILETIME, and datagram headers. Both id caches compare their stored generation with
 * g_forkGeneration, which a pthread_atfork child handler bumps, so a forked child re-reads its pid
 * and tid on the next call without paying a system call per event elsewhere. decodeRecord expects
 * a record that has already passed validRecordSize.
 */
#include "os/posix/trace_format.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace os::tracing {

namespace {
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
// Bumped in a forked child, so cached ids are taken anew there.
std::atomic<std::uint32_t> g_forkGeneration{1};

void afterForkInChild() { g_forkGeneration.fetch_add(1); }

std::uint32_t generation() {
  // The static initialiser registers the child handler exactly once, on the first call from any
  // thread, before any generation is read.
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, afterForkInChild);
    return true;
  }();
  (void)registered;
  return g_forkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

std::uint32_t currentProcessIdCached() {
  // One atomic word carries both parts so a single load both checks and answers; generation 2 with
  // pid 4242 is stored as (2 << 32) | 4242, and a generation mismatch in the high half forces a
  // new getpid.
  static std::atomic<std::uint64_t> cached{0};  // generation << 32 | pid
  const std::uint64_t now = generation();
  std::uint64_t value = cached.load(std::memory_order_relaxed);
  if ((value >> 32) != now) {
    value = (now << 32) | static_cast<std::uint32_t>(::getpid());
    cached.store(value, std::memory_order_relaxed);
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t currentThreadIdCached() {
  // Per-thread cache, starting at generation 0, which generation() never returns, so each thread
  // calls gettid once and again after a fork.
  thread_local std::uint32_t cachedGeneration = 0;
  thread_local std::uint32_t cachedId = 0;
  const std::uint32_t now = generation();
  if (cachedGeneration != now) {
    cachedId = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    cachedGeneration = now;
  }
  return cachedId;
}

std::size_t validRecordSize(const char* data, std::size_t available) {
  if (available < sizeof(RecordHeader)) return 0;
  RecordHeader header;
  std::memcpy(&header, data, sizeof header);
  // A size that disagrees with the padded length is treated as damage; a userDataLength of 10 must
  // come with a size of (72 + 10 + 7) / 8 * 8 = 88.
  if (header.size != recordSizeFor(header.userDataLength)) return 0;
  // Checked after the size rule so a record cut off at the end of the available bytes is also
  // reported as damaged.
  if (header.size > available) return 0;
  return header.size;
}

void decodeRecord(const char* record, EVENT_RECORD& out, void* userContext) {
  RecordHeader header;
  std::memcpy(&header, record, sizeof header);
  out = EVENT_RECORD{};
  out.EventHeader.Size = sizeof(EVENT_HEADER);
  out.EventHeader.ThreadId = header.threadId;
  out.EventHeader.ProcessId = header.processId;
  out.EventHeader.TimeStamp = header.timeStamp;
  out.EventHeader.ProviderId = header.provider;
  out.EventHeader.EventDescriptor = header.descriptor;
  out.EventHeader.ActivityId = header.activity;
  out.UserDataLength = header.userDataLength;
  // No copy is made: UserData points at the bytes right after the 72-byte header inside the
  // caller's record.
  out.UserData = record + sizeof(RecordHeader);
  out.UserContext = userContext;
}

std::int64_t fileTimeNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds become 100-ns ticks and nanoseconds are divided by 100; one second after 1970
  // gives 116444736000000000 + 10000000.
  return kUnixEpochAsFileTime + static_cast<std::int64_t>(now.tv_sec) * 10000000LL +
         now.tv_nsec / 100;
}

DatagramHeader makeDatagramHeader(DatagramKind kind) {
  DatagramHeader header{};
  header.magic = kDatagramMagic;
  header.version = kDatagramVersion;
  header.kind = kind;
  header.senderProcessId = currentProcessIdCached();
  return header;
}

std::string controlDatagram(DatagramKind kind, std::uint64_t sequence, std::string_view reply,
                            std::uint32_t status) {
  DatagramHeader header = makeDatagramHeader(kind);
  header.sequence = sequence;
  header.status = status;
  // At most sizeof reply - 1 bytes are copied into the zero-initialised header, so the stored name
  // always keeps a terminating zero byte.
  const std::size_t length = std::min(reply.size(), sizeof header.reply - 1);
  std::memcpy(header.reply, reply.data(), length);
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

}  // namespace os::tracing

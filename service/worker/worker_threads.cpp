/*
 * Keeps each thread the worker starts under a name in one process-wide list, so the stop can join
 * them with a time bound. start adds a record, while take, takeAny and putBack move records out of
 * and back into the list under its lock. Every join happens after the record has left the list and
 * the lock has been released, so a thread being joined can itself start threads. A thread that
 * outlives its wait is traced, detached and dropped from the list.
 */
#include "service/worker/worker_threads.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "service/worker/tracing.h"

namespace worker_threads {
namespace {

struct Kept {
  std::string name;
  os::Thread thread;
};

// Never destroyed: a thread left running at the end of the process keeps its record.
struct Registry {
  std::mutex lock;
  std::vector<Kept> threads;
};
Registry& registry() {
  static Registry* const state = new Registry();
  return *state;
}

// Takes the first kept thread of that name out of the list (the caller joins it unlocked).
bool take(const std::string& name, Kept& out) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = std::find_if(r.threads.begin(), r.threads.end(),
                         [&](const Kept& kept) { return kept.name == name; });
  if (it == r.threads.end()) return false;
  // Moved out before the erase, so the erased slot holds only an empty record.
  out = std::move(*it);
  r.threads.erase(it);
  return true;
}

bool takeAny(Kept& out) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.threads.empty()) return false;
  out = std::move(r.threads.front());
  r.threads.erase(r.threads.begin());
  return true;
}

void putBack(Kept kept) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.threads.push_back(std::move(kept));
}

bool joinOne(Kept& kept, const char* tracePrefix, DWORD documentedMs) {
  if (kept.thread.join(documentedMs) == WAIT_OBJECT_0) return true;
  WriteTraceLine("%sThread: %s still running, left\n", tracePrefix, kept.name.c_str());
  // Detached, so the record can be destroyed while the thread runs on.
  kept.thread.detach();
  return false;
}

}  // namespace

DWORD start(const std::string& name, void (*body)()) {
  os::Thread thread;
  const DWORD rc = os::Thread::start(body, thread);
  if (rc != ERROR_SUCCESS) return rc;
  // Only a started thread is recorded; on failure the list is unchanged and the error is returned.
  putBack(Kept{name, std::move(thread)});
  return ERROR_SUCCESS;
}

bool waitStarted(const std::string& name, DWORD documentedMs) {
  Kept kept;
  // When no thread has that name, the wait counts as ended.
  if (!take(name, kept)) return true;
  if (kept.thread.join(documentedMs) == WAIT_OBJECT_0) return true;
  // Not ended yet, so the record goes back at the end of the list for a later wait or for the
  // stop.
  putBack(std::move(kept));
  return false;
}

int joinAll(const char* tracePrefix, const std::initializer_list<const char*>& first,
            DWORD documentedMs) {
  int left = 0;
  Kept kept;
  // The inner while joins every record with this name, so duplicate names are all joined before
  // any other thread.
  for (const char* name : first)
    while (take(name, kept))
      if (!joinOne(kept, tracePrefix, documentedMs)) ++left;
  while (takeAny(kept))
    if (!joinOne(kept, tracePrefix, documentedMs)) ++left;
  return left;
}

int running() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return static_cast<int>(r.threads.size());
}

}  // namespace worker_threads

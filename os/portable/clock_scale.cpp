// The scaled clock: plain C++, the same on every platform. Each backend adds only the
// wall-clock local time.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "os/clock.h"

namespace os {

namespace {

// Zero means no override, so timeScale falls back to the environment; setTimeScale keeps only
// positive scales and stores 0 for anything else.
std::atomic<double> g_overrideScale{0.0};

// Read again on every call, not cached: an unset, empty, partly numeric ("2x"), infinite, NaN,
// zero or negative value gives 1.0.
double environmentScale() {
  const char* text = std::getenv("SKERRY_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0) return 1.0;
  return value;
}

}  // namespace

double timeScale() {
  double forced = g_overrideScale.load(std::memory_order_relaxed);
  return forced > 0.0 ? forced : environmentScale();
}

void setTimeScale(double scale) { g_overrideScale.store(scale > 0.0 ? scale : 0.0); }

std::uint64_t scaledMilliseconds(DWORD documentedMs) {
  if (documentedMs == INFINITE) return INFINITE;
  // Rounded up so a short wait never scales to nothing: 5 ms at scale 0.1 gives ceil(0.5) = 1 ms.
  double real = std::ceil(static_cast<double>(documentedMs) * timeScale());
  return static_cast<std::uint64_t>(real);
}

void sleepMs(DWORD documentedMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(scaledMilliseconds(documentedMs)));
}

std::uint64_t tickCountMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  double realMs = std::chrono::duration<double, std::milli>(now).count();
  // Real time divided by the scale, so at scale 0.5 one real second reads as 2000 ticks.
  return static_cast<std::uint64_t>(realMs / timeScale());
}

std::int64_t unixTimeSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace os

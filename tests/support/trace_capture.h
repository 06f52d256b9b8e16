#pragma once
// Collects the service's trace lines the way a person following the trace would: a real-time
// trace session of this process that enables the service's provider.
#include <string>
#include <vector>

namespace skerry::test {

class TraceCapture {
 public:
  TraceCapture();   // registers the provider if needed and starts the session
  ~TraceCapture();  // stops the session

  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Every line received so far, in order, each as written (with its "\n").
  std::vector<std::string> lines() const;
  // Waits (bounded, a few seconds) until a line equal to `line` arrived; true when it did.
  bool waitFor(const std::string& line) const;
  bool contains(const std::string& line) const;
  void clear();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace skerry::test

// What a trace line costs the thread that writes it: WriteTraceLine while no session enables
// the provider, and while the service's own kind of session (a circular .etl file) takes every
// line, against an empty call with the same arguments and snprintf into a 500-byte buffer.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "os/trace.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"

namespace {

#define SAMPLE_FORMAT "SkerrySvcWork::SetConditionEvent : SetEvent -> (%d) %ls\n"
constexpr int kSampleIndex = 17;
constexpr const wchar_t* kSampleName = L"BIN_READY_TRIGGER";

__attribute__((noinline, format(printf, 1, 2))) void emptyTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_end(args);
  benchmark::ClobberMemory();
}

void BM_EmptyCall(benchmark::State& state) {
  for (auto _ : state) emptyTrace(SAMPLE_FORMAT, kSampleIndex, kSampleName);
}
BENCHMARK(BM_EmptyCall);

void BM_Snprintf500(benchmark::State& state) {
  char buffer[500];
  for (auto _ : state) {
    std::snprintf(buffer, sizeof buffer, SAMPLE_FORMAT, kSampleIndex, kSampleName);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf500);

void BM_WriteTraceLineDisabled(benchmark::State& state) {
  skerry::test::TempMachineRoot root;
  RegisterTraceProvider();
  if (IsTraceLineEnabled()) state.SkipWithError("a session enables the provider");
  for (auto _ : state) WriteTraceLine(SAMPLE_FORMAT, kSampleIndex, kSampleName);
  UnregisterTraceProvider();
}
BENCHMARK(BM_WriteTraceLineDisabled);

// A session set up as the service's own: circular 10 MB file, 4 KB buffers.
class FileSession {
 public:
  FileSession() : block_(sizeof(os::EVENT_TRACE_PROPERTIES) + 512 * sizeof(wchar_t), '\0') {
    auto* p = properties();
    p->Wnode.BufferSize = static_cast<DWORD>(block_.size());
    p->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
    p->LogFileMode = os::EVENT_TRACE_FILE_MODE_CIRCULAR | os::EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING;
    p->MaximumFileSize = 10;
    p->BufferSize = 4;
    p->FlushTimer = 1;
    p->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
    p->LogFileNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES) + 256 * sizeof(wchar_t);
    auto* file = reinterpret_cast<wchar_t*>(block_.data() + p->LogFileNameOffset);
    std::wcscpy(file, L"C:\\bench\\WriteTraceLine.etl");
    ok_ = os::StartTraceW(&session_, L"BenchWriteTraceLine", p) == ERROR_SUCCESS &&
          os::EnableTraceEx2(session_, &kSkerryTraceProviderGuid, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER,
                             os::TRACE_LEVEL_VERBOSE, 0, 0, 0, nullptr) == ERROR_SUCCESS;
  }
  ~FileSession() {
    if (session_) os::ControlTraceW(session_, nullptr, properties(), os::EVENT_TRACE_CONTROL_STOP);
  }
  bool ok() const { return ok_; }
  // Events the session could not take (lost at the writer's queue or in the file).
  DWORD lost() {
    os::ControlTraceW(session_, nullptr, properties(), os::EVENT_TRACE_CONTROL_FLUSH);
    return properties()->EventsLost;
  }

 private:
  os::EVENT_TRACE_PROPERTIES* properties() {
    return reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block_.data());
  }
  std::vector<char> block_;
  os::TRACEHANDLE session_ = 0;
  bool ok_ = false;
};

void BM_WriteTraceLineEnabled(benchmark::State& state) {
  skerry::test::TempMachineRoot root;
  RegisterTraceProvider();
  {
    FileSession session;
    if (!session.ok() || !IsTraceLineEnabled()) state.SkipWithError("the session did not start");
    for (auto _ : state) WriteTraceLine(SAMPLE_FORMAT, kSampleIndex, kSampleName);
    state.counters["lost"] = static_cast<double>(session.lost());
  }
  UnregisterTraceProvider();
}
BENCHMARK(BM_WriteTraceLineEnabled);

}  // namespace

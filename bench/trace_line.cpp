// The trace-line formatter against a plain snprintf into a 500-byte buffer, same format and
// arguments: what the formatter adds (zeroing, the cut check) should stay in the noise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "common/trace_line.h"

namespace {

#define SHORT_LINE_FORMAT "Registry::queryRegistryDWORD : Key: %ls, Name: %ls, value: %d\n"
#define LONG_LINE_FORMAT "CFileIo::checkFileExist : File: %s exist\n"

const wchar_t* const kKey = L"SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";
const wchar_t* const kName = L"FlashStatus";
const std::string kLongPath(600, 'p');  // cut at 498 characters

void BM_FormatTraceLine_Short(benchmark::State& state) {
  char buffer[kTraceLineBufferSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatTraceLine(buffer, SHORT_LINE_FORMAT, kKey, kName, 6));
    benchmark::ClobberMemory();
  }
}

void BM_Snprintf_Short(benchmark::State& state) {
  char buffer[kTraceLineBufferSize] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, SHORT_LINE_FORMAT, kKey, kName, 6));
    benchmark::ClobberMemory();
  }
}

void BM_FormatTraceLine_Cut(benchmark::State& state) {
  char buffer[kTraceLineBufferSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatTraceLine(buffer, LONG_LINE_FORMAT, kLongPath.c_str()));
    benchmark::ClobberMemory();
  }
}

void BM_Snprintf_Cut(benchmark::State& state) {
  char buffer[kTraceLineBufferSize] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, LONG_LINE_FORMAT, kLongPath.c_str()));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FormatTraceLine_Short);
BENCHMARK(BM_Snprintf_Short);
BENCHMARK(BM_FormatTraceLine_Cut);
BENCHMARK(BM_Snprintf_Cut);

}  // namespace

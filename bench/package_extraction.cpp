// How long unpacking "FwPackage.flz" takes and how much memory it needs, against Debian's
// unzip doing the same two-level extraction (the outer archive into "TempData", then
// "FwPackage_V2.zip" into "FirmwareData") in the same run.
//
//   SKERRY_BENCH_PACKAGE_MB=64 bench_package_extraction [--benchmark_filter=...]
//
// The package (default 64 MB of images, half compressible text, half incompressible bytes,
// in 4 MB images) is generated once in a temporary machine root.
//
// Time: Google Benchmark, wall time per full unpack (old folders removed first, staging
// removed after, for both). Peak memory: each side runs in a child process - this program
// started again with --child-unpack for UnzipFwPackageFlz, /usr/bin/unzip twice for the
// reference - and the parent samples the child's VmHWM (the kernel's own high-water mark of
// its resident set) from /proc/<pid>/status every millisecond until it exits. The library
// child also reports its own VmHWM as it ends, which bounds the sampling error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "imagematch/package/package_extraction.h"
#include "imagematch/paths/path_set.h"
#include "os/clock.h"
#include "os/file.h"
#include "os/library.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/package_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace skerry::test::imagematch;

constexpr const char* kExecutable = "C:\\Program Files\\Skerry\\bin\\SkerryService.exe";
constexpr const char* kUnzip = "/usr/bin/unzip";
constexpr const char* kChildFlag = "--child-unpack";
constexpr std::size_t kImageBytes = 4u << 20;

std::size_t packageMegabytes() {
  const char* text = std::getenv("SKERRY_BENCH_PACKAGE_MB");
  const long value = text ? std::strtol(text, nullptr, 10) : 64;
  return value > 0 ? static_cast<std::size_t>(value) : 64;
}

// VmHWM of a process in KiB; 0 when it is gone or has no memory any more (a zombie).
long peakRssKib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct ChildRun {
  bool ok = false;
  long peakKib = 0;
  double seconds = 0;
};

ChildRun runSampled(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  ChildRun run;
  os::ProcessStartInfo info;
  info.path = program;
  info.arguments = arguments;
  os::Process process;
  const auto start = std::chrono::steady_clock::now();
  if (os::Process::start(info, process) != ERROR_SUCCESS) return run;
  const std::string pid = std::to_string(process.pid());
  while (process.wait(0) == WAIT_TIMEOUT) {
    run.peakKib = std::max(run.peakKib, peakRssKib(pid));
    os::sleepMs(1);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DWORD code = 1;
  run.ok = process.exitCode(code) == ERROR_SUCCESS && code == 0;
  return run;
}

struct Setup {
  skerry::test::TempMachineRoot root;
  imagematch::PathSet paths = imagematch::pathSetFor(kExecutable);
  std::size_t megabytes = packageMegabytes();
  std::uint64_t packageBytes = 0;

  Setup() {
    FwPackage package;
    package.v2 = StandardPackage{}.content();
    for (std::size_t i = 0; i * kImageBytes < megabytes << 20; ++i) {
      const std::string name = "AP_AP.1.0/image" + std::to_string(i) + ".img";
      package.v2.files.push_back(
          zipFile(name, i % 2 ? incompressibleData(kImageBytes, static_cast<std::uint32_t>(i))
                              : compressibleData(kImageBytes, static_cast<std::uint32_t>(i))));
    }
    package.write(host(paths.firmwareFolder + "FwPackage.flz"));
    packageBytes = fs::file_size(host(paths.firmwareFolder + "FwPackage.flz"));
  }

  static std::string host(const std::string& path) { return os::hostPath(path); }

  // The reference: the same two levels with unzip, the same folders, the same clean-up.
  bool unzipTwoLevel(ChildRun* memory) const {
    fs::remove_all(host(paths.firmwareDataFolder()));
    const std::wstring outer = text::utf8ToWide(host(paths.firmwareFolder + "FwPackage.flz"));
    const std::wstring temp = text::utf8ToWide(host(paths.tempDataFolder()));
    const std::wstring inner = text::utf8ToWide(host(paths.tempDataFolder() + "FwPackage_V2.zip"));
    const std::wstring data = text::utf8ToWide(host(paths.firmwareDataFolder()));
    const ChildRun first = runSampled(text::utf8ToWide(kUnzip), {L"-q", L"-o", outer, L"-d", temp});
    const ChildRun second = runSampled(text::utf8ToWide(kUnzip), {L"-q", L"-o", inner, L"-d", data});
    fs::remove_all(host(paths.tempDataFolder()));
    if (memory) {
      memory->ok = first.ok && second.ok;
      memory->peakKib = std::max(first.peakKib, second.peakKib);
    }
    return first.ok && second.ok;
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_UnzipFwPackageFlz(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state)
    if (!imagematch::UnzipFwPackageFlz(s.paths)) {
      state.SkipWithError("UnzipFwPackageFlz failed");
      break;
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.packageBytes));
}
BENCHMARK(BM_UnzipFwPackageFlz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_UnzipReferenceTwoLevel(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state)
    if (!s.unzipTwoLevel(nullptr)) {
      state.SkipWithError("unzip failed");
      break;
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.packageBytes));
}
BENCHMARK(BM_UnzipReferenceTwoLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The ratio and the peak memory, each side as a child process (three runs, best time).
void reportSideBySide() {
  Setup& s = setup();
  const std::wstring self = os::currentExecutablePath();
  ChildRun library;
  ChildRun reference;
  double libraryBest = 1e9;
  double referenceBest = 1e9;
  for (int i = 0; i < 3; ++i) {
    library = runSampled(self, {text::utf8ToWide(kChildFlag)});
    libraryBest = std::min(libraryBest, library.seconds);
    const auto start = std::chrono::steady_clock::now();
    s.unzipTwoLevel(&reference);
    referenceBest = std::min(referenceBest,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  double spawnBest = 1e9;
  for (int i = 0; i < 3; ++i) spawnBest = std::min(spawnBest, runSampled(L"/bin/true", {}).seconds);
  std::printf("\nstarting and ending a child process (/bin/true): %.3f s\n", spawnBest);
  std::printf("package: %zu MB of images, FwPackage.flz %.1f MB\n", s.megabytes,
              static_cast<double>(s.packageBytes) / (1 << 20));
  std::printf("child process, best of 3: UnzipFwPackageFlz %.3f s%s, unzip two-level %.3f s%s, ratio %.2f\n",
              libraryBest, library.ok ? "" : " (FAILED)", referenceBest, reference.ok ? "" : " (FAILED)",
              referenceBest > 0 ? libraryBest / referenceBest : 0.0);
  std::printf("peak RSS (VmHWM): UnzipFwPackageFlz %ld KiB, unzip %ld KiB\n", library.peakKib, reference.peakKib);
}

// The child side of the memory measurement: one unpack, then its own high-water mark.
int childUnpack() {
  const bool ok = imagematch::UnzipFwPackageFlz(imagematch::pathSetFor(kExecutable));
  std::printf("child VmHWM %ld KiB\n", peakRssKib("self"));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == kChildFlag) return childUnpack();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  reportSideBySide();
  benchmark::Shutdown();
  return 0;
}

// What one image-matching round costs the service (load the library, the round's decisions
// without a modem, the library's answer, unload), against a bare load and unload of the same
// library in the same run. Goal: a round under 20 ms.
//
//   bench_query_round [--benchmark_filter=...]
//
// The service loads the library from its own program's folder and works below its install
// root, so this program first copies itself and the scriptable fake library
// (tests/programs/fake_imagematch) into a temporary install and runs there as a child, with
// the same arguments.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/text_conversion.h"
#include "os/file.h"
#include "os/library.h"
#include "os/machine.h"
#include "os/process.h"
#include "os/registry.h"
#include "service/bridge/oem_library.h"
#include "service/flash/file_io.h"
#include "service/registry/registry_keys.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"

namespace fs = std::filesystem;

namespace {

constexpr char kInsideVariable[] = "SKERRY_BENCH_ROUND_CHILD";

void BM_QueryRound(benchmark::State& state) {
  os::RegistryKey key;
  os::RegistryKey::create(os::RegRoot::LocalMachine, regkey::kService, os::KEY_ALL_ACCESS, key);
  key.setDword(regvalue::kBootupATFailure, 2);  // no modem: let the round reach the library
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bNeedBiosSarTrigger.store(false);
  CFileIo::getInstance()->setFwUpdateMode(-1);
  CFileIo::getInstance()->setSarAntUpdateMode(-1);
  for (auto _ : state) benchmark::DoNotOptimize(worker->queryOEMdll());
}
BENCHMARK(BM_QueryRound)->Unit(benchmark::kMillisecond);

void BM_BareLoadAndUnload(benchmark::State& state) {
  const std::wstring path = imageMatchLibraryPath(os::currentExecutablePath());
  for (auto _ : state) {
    os::Library library;
    if (os::Library::load(path, library) != ERROR_SUCCESS) {
      state.SkipWithError("the library cannot be loaded");
      break;
    }
    library.free();
  }
}
BENCHMARK(BM_BareLoadAndUnload)->Unit(benchmark::kMillisecond);

// Copies this program and the fake library into a temporary install and runs there.
int runInTemporaryInstall(int argc, char** argv) {
  skerry::test::TempMachineRoot machine;
  const fs::path folder = machine.hostPath("drive_c/Program Files/Skerry/bench/bin");
  fs::create_directories(folder);
  const fs::path self = os::hostPath(os::currentExecutablePath());
  fs::copy_file(self, folder / self.filename());
  fs::copy_file(fs::path(SKERRY_FAKE_IMAGEMATCH_ROOT) / "fake_imagematch" / "ImageMatchLib.so",
                folder / "ImageMatchLib.so");
  skerry::test::writeTextFile((folder / "fake_imagematch.script").string(), "IsFwUpdateCheck = 0\n");

  os::setEnvironmentVariable(kInsideVariable, "1");
  os::ProcessStartInfo info;
  info.path = os::windowsPath((folder / self.filename()).string());
  for (int i = 1; i < argc; ++i) info.arguments.push_back(text::utf8ToWide(argv[i]));
  os::Process child;
  if (os::Process::start(info, child) != ERROR_SUCCESS) return 1;
  child.wait(INFINITE);
  DWORD code = 1;
  child.exitCode(code);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (os::environmentVariable(kInsideVariable) != "1") return runInTemporaryInstall(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

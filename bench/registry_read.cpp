// What a registry DWORD read costs the service, against reading four bytes from a small file
// with plain stdio (the outside reference, measured in the same run).
//
//   bench_registry_read [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "os/registry.h"
#include "tests/support/machine_root.h"

namespace {

constexpr const wchar_t* kKey = L"SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";

// One machine root for the whole run, with the value in it and the reference file beside.
struct Setup {
  skerry::test::TempMachineRoot root;
  std::string referenceFile;

  Setup() {
    os::RegistryKey key;
    if (os::RegistryKey::create(os::RegRoot::LocalMachine, kKey, os::KEY_ALL_ACCESS, key) !=
            ERROR_SUCCESS ||
        key.setDword(L"FlashStatus", 6) != ERROR_SUCCESS)
      std::fprintf(stderr, "cannot prepare the registry\n");
    for (int i = 0; i < 20; ++i) key.setDword(L"Other" + std::to_wstring(i), i);
    referenceFile = root.hostPath("flash_status.bin");
    skerry::test::writeTextFile(referenceFile, std::string("\x06\0\0\0", 4));
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_RegistryOpenQueryClose(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    os::RegistryKey key;
    DWORD value = 0;
    if (os::RegistryKey::open(os::RegRoot::LocalMachine, kKey, os::KEY_READ, key) !=
            ERROR_SUCCESS ||
        key.queryDword(L"FlashStatus", value) != ERROR_SUCCESS) {
      state.SkipWithError("registry read failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RegistryOpenQueryClose);

void BM_RegistryQueryOpenKey(benchmark::State& state) {
  setup();
  os::RegistryKey key;
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, kKey, os::KEY_READ, key) != ERROR_SUCCESS) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    DWORD value = 0;
    if (key.queryDword(L"FlashStatus", value) != ERROR_SUCCESS) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RegistryQueryOpenKey);

// Reference: fopen + fread of 4 bytes + fclose.
void BM_ReferenceStdioRead(benchmark::State& state) {
  const std::string& path = setup().referenceFile;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    unsigned char bytes[4] = {};
    if (!file || std::fread(bytes, 1, 4, file) != 4) {
      if (file) std::fclose(file);
      state.SkipWithError("reference read failed");
      break;
    }
    std::fclose(file);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReferenceStdioRead);

}  // namespace

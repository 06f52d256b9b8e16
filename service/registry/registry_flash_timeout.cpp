// The flash time-outs, read once at start into process globals.
#include "service/registry/registry.h"
#include "service/registry/registry_access.h"
#include "service/registry/registry_keys.h"

// The initial values match the missing defaults below, so a reader that runs before
// queryRegistryFlashTimeout sees the same time-outs as a start with no stored values.
std::atomic<DWORD> g_dwScanFlashPortTimeout{25000};
std::atomic<DWORD> g_dwFlashProcessTimeout{90000};
std::atomic<DWORD> g_dwWaitMBIMTimeout{50000};

void Registry::queryRegistryFlashTimeout() {
  using registry_access::readDwordOrDefault;
  // Each read falls back to its default when the value is missing or is not a 4-byte REG_DWORD.
  g_dwScanFlashPortTimeout = readDwordOrDefault("queryRegistryFlashTimeout", regkey::kService,
                                                regvalue::kScanFlashPortTimeout, 25000);
  g_dwFlashProcessTimeout = readDwordOrDefault("queryRegistryFlashTimeout", regkey::kService,
                                               regvalue::kFlashProcessTimeout, 90000);
  g_dwWaitMBIMTimeout = readDwordOrDefault("queryRegistryFlashTimeout", regkey::kService,
                                           regvalue::kWaitMbimTimeout, 50000);
}

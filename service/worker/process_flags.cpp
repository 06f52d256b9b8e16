#include "service/worker/process_flags.h"

std::atomic<bool> g_bQueryingOemDll{false};
std::atomic<bool> g_bHpueCorrectionNeeded{false};
std::atomic<bool> g_bHpuePrepared{false};
std::atomic<std::uint32_t> g_dwUIProcessID{0};

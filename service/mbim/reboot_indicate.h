#pragma once
// The reboot-indicate device service's 8-byte message: msg_type then msg_value, each a
// little-endian 32-bit word. A shorter message leaves the missing bytes 0.
#include <cstddef>
#include <cstdint>

struct RebootIndicateMessage {
  std::uint32_t msg_type = 0;
  std::uint32_t msg_value = 0;
};

inline constexpr std::uint32_t kRebootIndicateType = 0xBFFFFFFF;
inline constexpr std::uint32_t kNvmSyncSuccessValue = 0x7FFFFFFF;
inline constexpr std::uint32_t kThermalShutdownValue = 0xBFFFFFFF;

enum class RebootIndicateAction { None, NvmSyncSuccess, ThermalShutdown };

// Reads at most the first 8 bytes of `data` (null or empty: all zero).
RebootIndicateMessage DecodeRebootIndicate(const std::uint8_t* data, std::size_t size);
RebootIndicateAction ClassifyRebootIndicate(const RebootIndicateMessage& message);

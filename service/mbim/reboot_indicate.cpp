/*
 * Turns the reboot-indicate service's raw payload into a typed message, then into the action the
 * service reacts to. Decoding never fails, so classification sees zeros for a short or missing
 * payload.
 */
#include "service/mbim/reboot_indicate.h"

RebootIndicateMessage DecodeRebootIndicate(const std::uint8_t* data, std::size_t size) {
  std::uint8_t bytes[8] = {};
  for (std::size_t i = 0; data != nullptr && i < size && i < sizeof bytes; ++i)
    bytes[i] = data[i];
  // Assembles a little-endian word: bytes 01 00 00 00 at offset 0 give 1.
  auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  };
  return RebootIndicateMessage{word(0), word(4)};
}

RebootIndicateAction ClassifyRebootIndicate(const RebootIndicateMessage& message) {
  if (message.msg_type != kRebootIndicateType)
    return RebootIndicateAction::None;
  if (message.msg_value == kNvmSyncSuccessValue)
    return RebootIndicateAction::NvmSyncSuccess;
  if (message.msg_value == kThermalShutdownValue)
    return RebootIndicateAction::ThermalShutdown;
  return RebootIndicateAction::None;
}

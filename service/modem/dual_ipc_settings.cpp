#include "service/modem/dual_ipc_settings.h"

#include <mutex>

namespace modem {

namespace {
// Reached from the package query and the condition checks; never destroyed, so a thread still
// running at exit finds it.
std::mutex& listLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::vector<std::int32_t>& list() {
  static auto* values = new std::vector<std::int32_t>();
  return *values;
}
}  // namespace

void appendDualIpcSetting(std::int32_t value) {
  std::lock_guard<std::mutex> guard(listLock());
  list().push_back(value);
}

std::vector<std::int32_t> dualIpcSettings() {
  std::lock_guard<std::mutex> guard(listLock());
  return list();
}

void clearDualIpcSettingsForTest() {
  std::lock_guard<std::mutex> guard(listLock());
  list().clear();
}

}  // namespace modem

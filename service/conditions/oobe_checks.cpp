// The out-of-box-experience checks: whether Windows setup (or the hour after it) is still
// running, whether the launch-user setup holds an update back, and whether low-battery notices
// may be shown.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/clock.h"
#include "service/conditions/condition_check.h"
#include "service/registry/registry.h"
#include "service/worker/tracing.h"

namespace {

// One hour in 100 ns units.
constexpr std::uint64_t kOobeGracePeriod = 36000000000ULL;
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// The stored 16-byte system-time record, in its field order.
struct StoredSystemTime {
  int year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The record, or nothing when it is not 16 bytes or a field is out of its range (a corrupt
// value must not turn into a far-future or far-past time that decides the check).
std::optional<StoredSystemTime> decodeSystemTime(const std::vector<BYTE>& data) {
  if (data.size() != 16) return std::nullopt;
  std::uint16_t field[8];
  std::memcpy(field, data.data(), sizeof field);  // little-endian, as the record is stored
  const StoredSystemTime time{field[0], field[1], field[2], field[3],
                              field[4], field[5], field[6], field[7]};
  if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12) return std::nullopt;
  if (time.day < 1 || time.day > daysInMonth(time.year, time.month)) return std::nullopt;
  if (time.hour > 23 || time.minute > 59 || time.second > 59 || time.milliseconds > 999)
    return std::nullopt;
  return time;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromUnixEpoch(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The record as a file time (100 ns units since 1601, UTC).
std::uint64_t toFileTime(const StoredSystemTime& time) {
  const std::int64_t seconds = daysFromUnixEpoch(time.year, time.month, time.day) * 86400 +
                               time.hour * 3600 + time.minute * 60 + time.second;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(kUnixEpochAsFileTime) +
                                    seconds * static_cast<std::int64_t>(kFileTimeUnitsPerSecond)) +
         static_cast<std::uint64_t>(time.milliseconds) * 10000ULL;
}

std::uint64_t currentFileTime() {
  return kUnixEpochAsFileTime +
         static_cast<std::uint64_t>(os::unixTimeSeconds()) * kFileTimeUnitsPerSecond;
}

}  // namespace

DWORD ConditionCheck::IsPCInOOBEState() {
  // A missing value reads as setup complete: PCs that never ran Windows setup's state
  // machine (and the image-matching library) see it that way.
  const std::wstring state = Registry::queryImageState();
  if (state != L"IMAGE_STATE_COMPLETE") {
    WriteTraceLine("ConditionCheck::IsPCInOOBEState : Registry OOBE state: %ls\n", state.c_str());
    return 1;
  }
  if (Registry::QueryRegistryIsOOBEEndTimeCheckEnabled() == 1) return OOBEEndTimestampCheck();
  return 0;
}

DWORD ConditionCheck::OOBEEndTimestampCheck() {
  std::vector<BYTE> data;
  std::optional<StoredSystemTime> end;
  if (Registry::queryEndTimeStamp(data) == ERROR_SUCCESS) end = decodeSystemTime(data);
  if (!end) {
    WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : OOBE status NOT completed, return TRUE\n");
    return 1;
  }
  WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : OOBE End Timestamp: %04d-%02d-%02d %02d:%02d:%02d.%03d\n",
                 end->year, end->month, end->day, end->hour, end->minute, end->second, end->milliseconds);
  const std::uint64_t ended = toFileTime(*end);
  const std::uint64_t now = currentFileTime();
  WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : OOBESystemTime_Large: %llu\n",
                 static_cast<unsigned long long>(ended));
  WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : CurrentTime_Large: %llu\n",
                 static_cast<unsigned long long>(now));
  if (ended >= now) {
    WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : Current time is earlier than OOBE done time, return FALSE\n");
    return 0;
  }
  if (now - ended > kOobeGracePeriod) {
    WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : OOBE status completed, return FALSE\n");
    return 0;
  }
  WriteTraceLine("ConditionCheck::OOBEEndTimestampCheck : OOBE status NOT completed, return TRUE\n");
  return 1;
}

DWORD ConditionCheck::IsLaunchUserOOBEComplete() {
  if (Registry::QueryRegistryIsLaunchUserEnable() != 1) return 1;
  if (Registry::QueryRegistryLaunchUserOOBE() == 1) return 0;
  WriteTraceLine("ConditionCheck::IsLaunchUserOOBEComplete : UserMode,return True\n");
  return 1;
}

DWORD ConditionCheck::IsPowerNotificationAllowed() {
  if (Registry::QueryRegistryIsPowerNotificationEnabled() != 1) return 0;
  WriteTraceLine("ConditionCheck::IsPowerNotificationAllowed : Power Notification Enabled,return True\n");
  return 1;
}

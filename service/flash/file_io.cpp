/*
 * Keeps one process-wide `CFileIo` that owns the `FwUpdateInfo` record and the service folder
 * path, each guarded by its own mutex. Getters return copies taken under the lock and setters
 * write under it, so concurrent threads never see a half-written field. The two reset operations
 * restore start values through `resetPackageInfo`; the fuller reset also clears the modem and SIM
 * span in the same locked step. Helpers report the executable's file version and convert wide text
 * into a fixed UTF-8 buffer.
 */
#include "service/flash/file_io.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <exception>

#include "common/text_conversion.h"
#include "os/library.h"
#include "service/worker/install_root.h"
#include "service/worker/tracing.h"

namespace {

// Version results of GetServiceVersion.
constexpr int kVersionOk = 0;
// Returned for `ERROR_NOT_FOUND`; any other error gives the unreadable value.
constexpr int kVersionMissing = 1;
constexpr int kVersionUnreadable = 2;

// The package-information part: CurCarrierID up to the end of the record.
void resetPackageInfo(FwUpdateInfo& info) {
  // The four identifiers take -1. Then every byte from `INT32Reserved` to the end of the record is
  // zeroed, so any field laid out after it is cleared too.
  info.CurCarrierID = -1;
  info.LockCarrierID = -1;
  info.LockMode = -1;
  info.AutoMode = -1;
  std::memset(info.INT32Reserved, 0,
              sizeof(FwUpdateInfo) - offsetof(FwUpdateInfo, INT32Reserved));
}

// The modem and SIM part that a vanished modem makes stale: Regmcc up to Subsysid.
constexpr std::size_t kModemInfoBytes =
    offsetof(FwUpdateInfo, Subsysid) + sizeof(FwUpdateInfo::Subsysid) -
    offsetof(FwUpdateInfo, Regmcc);
// A layout change between `Regmcc` and `Subsysid` fails the build instead of clearing a different
// span of bytes.
static_assert(kModemInfoBytes == 232);

}  // namespace

CFileIo* CFileIo::getInstance() {
  // A function-local static is initialized once even when threads race on first use, and it is
  // never deleted.
  static CFileIo* const instance = new CFileIo();
  return instance;
}

CFileIo::CFileIo() : m_FwUpdateInfo(initialFwUpdateInfo()) {}

CFileIo::~CFileIo() = default;

FwUpdateInfo CFileIo::initialFwUpdateInfo() {
  FwUpdateInfo info;
  // Zeroing the whole record first leaves every field not set below, and the padding, at zero.
  std::memset(&info, 0, sizeof info);
  info.FwUpdateMode = FwUpdateMode::FwNone;
  info.SarAntUpdateMode = SarAntUpdateMode::SarAntNone;
  resetPackageInfo(info);
  return info;
}

FwUpdateInfo CFileIo::getFwUpdateInfo() const {
  std::lock_guard<std::mutex> guard(m_infoLock);
  return m_FwUpdateInfo;
}

std::int32_t CFileIo::getFwUpdateMode() const {
  std::lock_guard<std::mutex> guard(m_infoLock);
  return m_FwUpdateInfo.FwUpdateMode;
}

void CFileIo::setFwUpdateMode(std::int32_t mode) {
  std::lock_guard<std::mutex> guard(m_infoLock);
  m_FwUpdateInfo.FwUpdateMode = mode;
}

std::int32_t CFileIo::getSarAntUpdateMode() const {
  std::lock_guard<std::mutex> guard(m_infoLock);
  return m_FwUpdateInfo.SarAntUpdateMode;
}

void CFileIo::setSarAntUpdateMode(std::int32_t mode) {
  std::lock_guard<std::mutex> guard(m_infoLock);
  m_FwUpdateInfo.SarAntUpdateMode = mode;
}

// The lock is released before tracing, so it is held only for the field writes.
void CFileIo::resetFwPackageInfoStruct() {
  {
    std::lock_guard<std::mutex> guard(m_infoLock);
    resetPackageInfo(m_FwUpdateInfo);
  }
  WriteTraceLine("CFileIo::resetFwPackageInfoStruct :  DONE.\n");
}

void CFileIo::resetFwUpdateInfoStruct() {
  {
    std::lock_guard<std::mutex> guard(m_infoLock);
    resetPackageInfo(m_FwUpdateInfo);
    // The span starts at `Regmcc` and runs `kModemInfoBytes` (232) through `Subsysid`. It is
    // cleared under the same lock as the package reset, so a reader sees both changes or neither.
    std::memset(m_FwUpdateInfo.Regmcc, 0, kModemInfoBytes);
  }
  WriteTraceLine("CFileIo::resetFwPackageInfoStruct :  DONE.\n");
  WriteTraceLine("CFileIo::resetFwUpdateInfoStruct :  DONE.\n");
}

void CFileIo::SetServiceFolder() {
  // The path is worked out before locking, so the lock covers only the assignment.
  std::wstring folder = folderOfPath(os::currentExecutablePath());
  std::lock_guard<std::mutex> guard(m_folderLock);
  m_strServiceFolder = std::move(folder);
}

std::wstring CFileIo::GetServiceFolder() const {
  std::lock_guard<std::mutex> guard(m_folderLock);
  return m_strServiceFolder;
}

int CFileIo::GetServiceVersion(std::wstring& version) {
  std::array<std::uint16_t, 4> parts{};
  const DWORD error = os::fileVersion(os::currentExecutablePath(), parts);
  // `version` is left untouched on every failure.
  if (error == ERROR_NOT_FOUND) return kVersionMissing;
  if (error != ERROR_SUCCESS) return kVersionUnreadable;
  wchar_t text[32] = {};
  // Each of the four 16-bit parts has at most 5 digits, so the longest text is 23 characters and
  // fits in 32 wide characters with its terminator.
  std::swprintf(text, sizeof text / sizeof text[0], L"%d.%d.%d.%d", parts[0], parts[1],
                parts[2], parts[3]);
  version = text;
  return kVersionOk;
}

bool CFileIo::WideToUtf8(const wchar_t* wide, char* buffer, std::size_t bufferSize) {
  // A null or zero-size buffer gives false without writing anything.
  if (!buffer || bufferSize == 0) return false;
  // Zeroed first, so the output is always terminated, whatever length is copied.
  std::memset(buffer, 0, bufferSize);
  try {
    // A null input converts as empty, writes nothing and returns true.
    const std::string utf8 = text::wideToUtf8(wide ? std::wstring_view(wide) : std::wstring_view());
    std::size_t length = utf8.size();
    // Example: L"ab€" is 5 UTF-8 bytes. With bufferSize 4 only 3 bytes fit, and the cut at a whole
    // character keeps "ab" (2). The remaining bytes stay zero, and the result is false because 2
    // is not 5.
    if (length >= bufferSize)
      length = text::completeUtf8PrefixLength(std::string_view(utf8.data(), bufferSize - 1));
    std::memcpy(buffer, utf8.data(), length);
    return length == utf8.size();
  } catch (const std::exception&) {
    return false;
  }
}

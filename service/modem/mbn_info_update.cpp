/*
 * Gathers the modem and SIM details that make up the FwUpdateInfo record held by CFileIo.
 * UpdateMbnInfo resets the record and then runs a fixed sequence: connection check, NVM package
 * info, subsystem ID, interface capabilities, ready state, ICCID, home provider and register
 * state. Three of these steps get two attempts each, and failing both ends the round.
 * GetIccidInformation sends AT+CCID through the tunnel and stores the parsed ICCID in NextIccid.
 */
#include "service/modem/mbn_info_update.h"

#include <cstring>
#include <string>

#include "common/text_conversion.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/mbim/modem_information.h"
#include "service/modem/at_answer.h"
#include "service/modem/at_tunnel.h"
#include "service/modem/nvm_commands.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// A retried step is judged failed only when the failure counter reaches this value.
constexpr int kAttempts = 2;
// Compared with the whole raw AT answer, not with the length of the parsed ICCID.
constexpr std::size_t kMinIccidAnswer = 19;

// Narrow text into a fixed FwUpdateInfo field: cut to whole characters, always terminated.
template <std::size_t N>
void storeField(char (&field)[N], const std::wstring& value) {
  const std::string utf8 = text::wideToUtf8(value);
  std::memset(field, 0, N);
  // At most N - 1 bytes are kept, so the last zeroed byte stays as the terminator; with N = 3,
  // "aé" (bytes 61 C3 A9) keeps only "a", because a two-byte cut would split é.
  const std::size_t length = text::completeUtf8PrefixLength(std::string_view(utf8).substr(0, N - 1));
  std::memcpy(field, utf8.data(), length);
}

}  // namespace

int GetIccidInformation() {
  WriteTraceLine("GetIccidInformation : ++\n");
  CFileIo* fileIo = CFileIo::getInstance();
  // NextIccid is cleared before anything else, so every early exit below leaves it empty instead
  // of holding an earlier SIM's ICCID.
  fileIo->modifyFwUpdateInfo([](FwUpdateInfo& info) { std::memset(info.NextIccid, 0, sizeof info.NextIccid); });
  if (!CurrentMbnInterface()) {
    WriteTraceLine("GetIccidInformation : --, g_MbnInterface == NULL\n");
    return 1;
  }
  const std::wstring command = L"AT+CCID\r\n";
  std::wstring answer;
  if (SendAtCommand(command, answer) != S_OK) {
    WriteTraceLine("GetIccidInformation :    NextIccid: NOT AVAILABLE\n");
  } else {
    WriteTraceLine("GetIccidInformation : at+ccid response: \n%s\n", text::wideToUtf8(answer).c_str());
    WriteTraceLine("GetIccidInformation : wsICCID.length = %zu\n", answer.size());
    const modem::AtAnswer parsed = modem::parseAtAnswer(answer, command);
    const std::optional<std::wstring> iccid = modem::iccidOf(parsed);
    if (answer.size() < kMinIccidAnswer || !iccid) {
      WriteTraceLine("GetIccidInformation : at+ccid return not OK or lenght not valid\n");
    } else {
      fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) { storeField(info.NextIccid, *iccid); });
      const FwUpdateInfo info = fileIo->getFwUpdateInfo();
      WriteTraceLine("GetIccidInformation :    NextIccid: %s\n", info.NextIccid);
    }
  }
  WriteTraceLine("GetIccidInformation : --\n");
  return 1;
}

BOOL UpdateMbnInfo() {
  WriteTraceLine("UpdateMbnInfo : ++\n");
  CFileIo::getInstance()->resetFwUpdateInfoStruct();
  BOOL result = 0;  // FALSE
  // The immediately invoked lambda lets each failed step return early while the closing trace and
  // return still run; result becomes TRUE only at its end.
  [&] {
    if (CheckMbimInterfaceConnected() != 1) return;

    // The loop stops at the first S_OK, so failures reaches 2 only when both attempts failed; any
    // other result counts as a failure, including E_OUTOFMEMORY for a mismatched record.
    int failures = 0;
    while (failures < kAttempts && VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY() != S_OK) ++failures;
    if (failures == kAttempts) {
      WriteTraceLine("UpdateMbnInfo : VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY failed %d times, set retResult = FALSE\n",
                     failures);
      return;
    }

    // Its result is ignored, so a failed subsystem-ID read does not end the round.
    VEXEL_EXTION_NVM_SSVID_QUERY();

    MBIM_INTERFACE_CAPS caps{};
    failures = 0;
    while (failures < kAttempts && GetInterfaceCapability(nullptr, &caps) != 0) ++failures;
    if (failures == kAttempts) {
      WriteTraceLine("UpdateMbnInfo : GetInterfaceCapability failed %d times, set retResult = FALSE\n", failures);
      return;
    }

    GetReadyState(false);
    GetIccidInformation();

    failures = 0;
    while (failures < kAttempts && GetHomeProvider() != 0) ++failures;
    if (failures == kAttempts) {
      WriteTraceLine("UpdateMbnInfo : GetHomeProvider failed %d times, set retResult = FALSE\n", failures);
      return;
    }

    SkerrySvcWork::getInstance()->resetConditionEvent(HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER);
    MBN_REGISTER_STATE state = os::mbn::MBN_REGISTER_STATE_NONE;
    // The round still ends TRUE when this query fails; the provider ID is fetched only for a home,
    // roaming or partner state.
    if (GetRegisterState(nullptr, &state) == S_OK) {
      g_registerState.store(state);
      WriteTraceLine("UpdateMbnInfo : g_registerState: %d\n", static_cast<int>(state));
      if (state == os::mbn::MBN_REGISTER_STATE_HOME || state == os::mbn::MBN_REGISTER_STATE_ROAMING ||
          state == os::mbn::MBN_REGISTER_STATE_PARTNER)
        GetProviderID(nullptr, nullptr);
    }
    result = 1;  // TRUE
  }();
  WriteTraceLine("UpdateMbnInfo : -- \n");
  return result;
}

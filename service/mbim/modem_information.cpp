// The modem information queries: the modem's and the SIM's identity into FwUpdateInfo, and the
// small state readers (ready, register, radio, connection) the worker and the event sink use.
#include "service/mbim/modem_information.h"

#include <cstring>
#include <string>

#include "common/text_conversion.h"
#include "os/system_error.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/mbim/device_service_id.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/at_answer.h"
#include "service/modem/at_tunnel.h"
#include "service/registry/registry.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

// Holds the last ready state read by GetReadyState, GetHomeProvider or GetProviderID. It starts at
// 0 and is written only after a successful read.
std::atomic<os::mbn::ULONG> g_ReadyState{0};
std::atomic<os::mbn::ULONG> g_registerState{0};

namespace {

unsigned hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// A reference of the layer's state, taken under its lock and used outside it.
template <class T>
std::shared_ptr<T> layerRef(std::shared_ptr<T> MbimLayerState::*member) {
  MbimLayerState& layer = g_MbimLayer();
  std::lock_guard<std::mutex> lock(layer.lock);
  return layer.*member;
}

std::wstring idOf(const wchar_t* interfaceID) {
  // A null interface ID means the ID that DetectedInterfaceId returns.
  return interfaceID != nullptr ? std::wstring(interfaceID) : DetectedInterfaceId();
}

// Narrow text into a fixed FwUpdateInfo field: cut to whole characters, always terminated.
template <std::size_t N>
void storeField(char (&field)[N], const std::wstring& value) {
  const std::string utf8 = text::wideToUtf8(value);
  std::memset(field, 0, N);
  // Example: a 20-byte field takes at most 19 bytes of the UTF-8 text. If byte 19 would split a
  // multi-byte character, the copy is shortened to end before that character, and the memset
  // leaves the rest zero.
  const std::size_t length = text::completeUtf8PrefixLength(std::string_view(utf8).substr(0, N - 1));
  std::memcpy(field, utf8.data(), length);
}

// Caps the length at 6: a 15-character ID gives 6, and a 5-character ID gives 5.
std::size_t lengthUpTo6(const std::wstring& id) { return id.size() < 6 ? id.size() : 6; }

}  // namespace

// Returns 1 when there is no current interface, the layer's HRESULT when the capability read
// fails, and 0 on success.
long GetInterfaceCapability(wchar_t* /*interfaceID*/, MBIM_INTERFACE_CAPS* caps) {
  WriteTraceLine("GetInterfaceCapability : ++\n");
  CFileIo* fileIo = CFileIo::getInstance();
  // The stored IMEI is cleared first, so a missing interface or a failed read leaves it empty
  // rather than holding a previous modem's value.
  fileIo->modifyFwUpdateInfo([](FwUpdateInfo& info) { std::memset(info.IMEINum, 0, sizeof info.IMEINum); });
  const std::shared_ptr<os::mbn::Interface> mbnInterface = CurrentMbnInterface();
  if (!mbnInterface) return 1;

  os::mbn::MBN_INTERFACE_CAPS found;
  const HRESULT hr = mbnInterface->GetInterfaceCapability(found);
  if (hr != S_OK) {
    WriteTraceLine("GetInterfaceCapability : g_MbnInterface->GetInterfaceCapability FAILED: 0x%x\n",
                   static_cast<unsigned>(os::lastError()));
    return hr;
  }
  MBIM_INTERFACE_CAPS scratch{};
  // A null caps still copies into a local, because the IMEI below is taken from the copied
  // deviceID.
  MBIM_INTERFACE_CAPS& out = caps != nullptr ? *caps : scratch;
  out.cellularClass = found.cellularClass;
  out.voiceClass = found.voiceClass;
  out.dataClass = found.dataClass;
  // Each wide string is copied with its destination's slot count (64, 19 or 33), so overlong text
  // is cut by CopyBoundedWide.
  CopyBoundedWide(out.customDataClass, 64, found.customDataClass.c_str());
  out.gsmBandClass = found.gsmBandClass;
  out.cdmaBandClass = found.cdmaBandClass;
  CopyBoundedWide(out.customBandClass, 64, found.customBandClass.c_str());
  out.smsCaps = found.smsCaps;
  out.controlCaps = found.controlCaps;
  CopyBoundedWide(out.deviceID, 18 + 1, found.deviceID.c_str());
  CopyBoundedWide(out.manufacturer, 32 + 1, found.manufacturer.c_str());
  CopyBoundedWide(out.model, 32 + 1, found.model.c_str());
  CopyBoundedWide(out.firmwareInfo, 32 + 1, found.firmwareInfo.c_str());

  const std::wstring imei(out.deviceID);
  // A device ID of three characters or fewer is treated as absent, and the cleared IMEI is left as
  // it is.
  if (imei.size() > 3) {
    fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) { storeField(info.IMEINum, imei); });
    // The info is read back so the trace shows what the field holds after conversion and
    // truncation.
    const FwUpdateInfo info = fileIo->getFwUpdateInfo();
    WriteTraceLine("GetInterfaceCapability :    IMEINum: %s\n", info.IMEINum);
  } else {
    WriteTraceLine("GetInterfaceCapability :    IMEINum: NOT AVAILABLE\n");
  }
  WriteTraceLine("GetInterfaceCapability : --\n");
  return 0;
}

// Returns 1 when there is no interface and the layer's HRESULT when the read fails. In both cases
// g_ReadyState and the triggers are left untouched.
long GetReadyState(bool raiseConditions) {
  const std::shared_ptr<os::mbn::Interface> mbnInterface = CurrentMbnInterface();
  if (!mbnInterface) return 1;
  os::mbn::MBN_READY_STATE state = os::mbn::MBN_READY_STATE_OFF;
  const HRESULT hr = mbnInterface->GetReadyState(state);
  if (hr != S_OK) return hr;
  g_ReadyState.store(state);

  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  switch (state) {
    case os::mbn::MBN_READY_STATE_OFF:
      WriteTraceLine("GetReadyState :    SIM card state : MBN_READY_STATE_OFF\n");
      break;
    case os::mbn::MBN_READY_STATE_INITIALIZED:
      WriteTraceLine("GetReadyState :    SIM card state -> SIM initialized\n");
      // The SIM-removed trigger is cleared on every initialized read, while raiseConditions
      // controls only whether SIM-inserted is raised. A plain status read therefore still cancels
      // a stale removal.
      worker->resetConditionEvent(SIM_REMOVE_EVENT_TRIGGER);
      if (raiseConditions) worker->SetConditionEvent(SIM_INSERT_EVENT_TRIGGER);
      // HPUE correction is re-evaluated only when the registry enables it: the flag is cleared,
      // then set again if the check returns 1. With the registry value off, the earlier flag is
      // kept.
      if (Registry::QueryRegistryHPUECorrectionEnabled() == 1) {
        g_bHpueCorrectionNeeded.store(false);
        if (ConditionCheck::QueryHPUECorrection() == 1) g_bHpueCorrectionNeeded.store(true);
      }
      break;
    case os::mbn::MBN_READY_STATE_SIM_NOT_INSERTED:
      WriteTraceLine("GetReadyState :    SIM card state -> SIM NOT INSERTED\n");
      if (raiseConditions) worker->SetConditionEvent(SIM_REMOVE_EVENT_TRIGGER);
      // A missing SIM always clears the HPUE flag, whatever raiseConditions says.
      g_bHpueCorrectionNeeded.store(false);
      break;
    // The remaining states are only traced; they raise no trigger and leave the HPUE flag alone.
    case os::mbn::MBN_READY_STATE_BAD_SIM:
      WriteTraceLine("GetReadyState :    SIM card state -> The SIM card is invalid\n");
      break;
    case os::mbn::MBN_READY_STATE_FAILURE:
      WriteTraceLine("GetReadyState :    SIM card state -> MBN_READY_STATE_FAILURE\n");
      break;
    case os::mbn::MBN_READY_STATE_NOT_ACTIVATED:
      WriteTraceLine("GetReadyState :    SIM card state -> The subscription is not activated.\n");
      break;
    case os::mbn::MBN_READY_STATE_DEVICE_LOCKED:
      WriteTraceLine("GetReadyState :    SIM card state -> LOCKED by a PIN\n");
      break;
    case os::mbn::MBN_READY_STATE_DEVICE_BLOCKED:
      WriteTraceLine("GetReadyState :    SIM card state -> BLOCKED by a PIN\n");
      break;
    case os::mbn::MBN_READY_STATE_NO_ESIM_PROFILE:
      WriteTraceLine("GetReadyState :    SIM card state -> NO_ESIM_PROFILE\n");
      break;
    default:
      WriteTraceLine("GetReadyState :    SIM card state -> MBN_READY_STATE_UNKNOWN\n");
      break;
  }
  return 0;
}

long GetHomeProvider() {
  WriteTraceLine("GetHomeProvider : ++\n");
  CFileIo* fileIo = CFileIo::getInstance();
  // The MCC and MNC are cleared first, so any failure below leaves both empty. The lambda lets
  // every early return pass through the closing trace.
  fileIo->modifyFwUpdateInfo([](FwUpdateInfo& info) {
    std::memset(info.mcc, 0, sizeof info.mcc);
    std::memset(info.mnc, 0, sizeof info.mnc);
  });
  const std::shared_ptr<os::mbn::Interface> mbnInterface = CurrentMbnInterface();
  if (!mbnInterface) {
    WriteTraceLine("GetHomeProvider : --\n");
    return 1;
  }

  long result = [&]() -> long {
    os::mbn::MBN_READY_STATE simState = os::mbn::MBN_READY_STATE_OFF;
    const HRESULT readyHr = mbnInterface->GetReadyState(simState);
    if (readyHr != S_OK) {
      WriteTraceLine("GetHomeProvider :    GetReadyState FAILED: 0x%x\n", hex(readyHr));
      return readyHr;
    }
    g_ReadyState.store(simState);
    // A SIM that is not initialized returns 0, a success that leaves both codes empty.
    if (simState != os::mbn::MBN_READY_STATE_INITIALIZED) {
      WriteTraceLine("GetHomeProvider : MBN_READY_STATE_INITIALIZED != simState, no need to GetHomeProvider\n");
      return 0;
    }

    const std::wstring cimi = L"at+cimi\r\n";
    std::wstring imsiAnswer;
    if (SendAtCommand(cimi, imsiAnswer) != S_OK) {
      WriteTraceLine("GetHomeProvider : %s FAILED\n", text::wideToUtf8(cimi).c_str());
      return 1;
    }
    WriteTraceLine("GetHomeProvider : at+cimi response: \n%s\n", text::wideToUtf8(imsiAnswer).c_str());
    WriteTraceLine("GetHomeProvider : wsIMSI.length = %zu\n", imsiAnswer.size());
    const std::optional<std::wstring> imsi = modem::imsiOf(modem::parseAtAnswer(imsiAnswer, cimi));
    // An IMSI of five characters or fewer is refused, since the MCC takes three characters and the
    // MNC at least two.
    if (!imsi || imsi->size() <= 5) {
      WriteTraceLine("GetHomeProvider : at+cimi return not OK or lenght not valid\n");
      return 1;
    }

    const std::wstring crsm = L"at+crsm=176,28589,0,0,4\r\n";
    std::wstring adAnswer;
    if (SendAtCommand(crsm, adAnswer) != S_OK) {
      WriteTraceLine("GetHomeProvider : %s FAILED\n", text::wideToUtf8(crsm).c_str());
      return 1;
    }
    WriteTraceLine("GetHomeProvider : at+crsm=176,28589,0,0,4 response: \n%s\n", text::wideToUtf8(adAnswer).c_str());

    std::wstring source;
    // A non-zero length from the second AT answer selects the IMSI as the source. Zero falls back
    // to the layer's home provider.
    std::size_t length = static_cast<std::size_t>(modem::mccMncLengthOf(modem::parseAtAnswer(adAnswer, crsm)));
    if (length != 0) {
      source = *imsi;
    } else {
      WriteTraceLine(
          "GetHomeProvider : at+crsm=176,28589,0,0,4 response exception, not find 2 or 3 keyword, to call MBIM "
          "API.\n");
      os::mbn::MBN_PROVIDER provider;
      const HRESULT hr = mbnInterface->GetHomeProvider(provider);
      if (hr != S_OK) {
        WriteTraceLine("GetHomeProvider :    GetHomeProvider FAILED: 0x%x\n", hex(hr));
        return hr;
      }
      if (provider.providerID.empty()) {
        WriteTraceLine("GetHomeProvider : hProvider.providerID is NULL\n");
        return 1;
      }
      // Example: provider ID "12345" gives 5 and "1234567" gives 6 through the cap, so both pass;
      // "1234" gives 4 and is refused.
      length = lengthUpTo6(provider.providerID);
      if (length != 5 && length != 6) {
        WriteTraceLine("GetHomeProvider : Wrong providerID length: %zu\n", length);
        return 1;
      }
      WriteTraceLine("GetHomeProvider :    providerID: %s\n", text::wideToUtf8(provider.providerID).c_str());
      WriteTraceLine("GetHomeProvider :    providerID length: %zu\n", length);
      source = provider.providerID;
    }
    if (source.size() < length) return 1;  // never read past the IMSI

    WriteTraceLine("GetHomeProvider : use lengthMCCMNC = %zu\n", length);
    // Example: source "123456789012345" with length 6 gives MCC "123" and MNC "456"; with length 5
    // it gives MNC "45".
    const std::wstring mcc = source.substr(0, 3);
    const std::wstring mnc = source.substr(3, length - 3);
    fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) {
      storeField(info.mcc, mcc);
      storeField(info.mnc, mnc);
    });
    // Read back so the trace shows the stored, truncated fields.
    const FwUpdateInfo info = fileIo->getFwUpdateInfo();
    WriteTraceLine("GetHomeProvider :  Set m_updateInfo.Mcc: %s\n", info.mcc);
    WriteTraceLine("GetHomeProvider :  Set m_updateInfo.Mnc: %s\n", info.mnc);
    return 0;
  }();

  WriteTraceLine("GetHomeProvider : --, hr: 0x%x\n", static_cast<unsigned>(result));
  return result;
}

// Returns 1 only when a registered MCC was stored, and 0 for every failure or empty ID, so a
// caller cannot tell an error apart from having no provider.
int GetProviderID(wchar_t* /*unused1*/, wchar_t* /*unused2*/) {
  const std::shared_ptr<os::mbn::Interface> mbnInterface = CurrentMbnInterface();
  os::mbn::MBN_READY_STATE simState = os::mbn::MBN_READY_STATE_OFF;
  // A missing interface is sent down the same failed-read path by using E_POINTER.
  const HRESULT readyHr = mbnInterface ? mbnInterface->GetReadyState(simState) : E_POINTER;
  if (readyHr != S_OK) {
    WriteTraceLine("GetProviderID :    GetReadyState FAILED: 0x%x\n", hex(readyHr));
    return 0;
  }
  g_ReadyState.store(simState);
  if (simState != os::mbn::MBN_READY_STATE_INITIALIZED) {
    WriteTraceLine("GetProviderID : MBN_READY_STATE_INITIALIZED != simState, no need to GetProviderID\n");
    return 0;
  }
  // The registration object is taken from the layer state under its lock, not from the interface.
  const std::shared_ptr<os::mbn::Registration> registration = layerRef(&MbimLayerState::g_MbnRegistration);
  if (!registration) {
    WriteTraceLine("GetProviderID : \t g_MbnRegistration is NULL\n");
    WriteTraceLine("GetProviderID : Provider ID is NULL\n");
    return 0;
  }
  std::wstring providerId;
  const HRESULT hr = registration->GetProviderID(providerId);
  // The switch only chooses the trace text; every non-zero result, E_PENDING included, returns 0
  // below.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0:
      WriteTraceLine("GetProviderID : \t g_MbnRegistration->GetProviderID call S_OK\n");
      break;
    case 0x8000000A:
      WriteTraceLine("GetProviderID : \t g_MbnRegistration->GetProviderID call E_PENDING\n");
      break;
    case 0x80548202:
      WriteTraceLine("GetProviderID : \t g_MbnRegistration->GetProviderID call E_MBN_BAD_SIM\n");
      break;
    case 0x8054820A:
      WriteTraceLine("GetProviderID : \t g_MbnRegistration->GetProviderID call E_MBN_SIM_NOT_INSERTED\n");
      break;
    case 0x80548210:
      WriteTraceLine("GetProviderID : \t g_MbnRegistration->GetProviderID call E_MBN_PIN_REQUIRED\n");
      break;
    default:
      WriteTraceLine("GetProviderID : \t g_MbnRegistration->GetProviderID call FAIL\n");
      break;
  }
  if (hr != S_OK) return 0;

  WriteTraceLine("GetProviderID : Provider ID = %s\n", text::wideToUtf8(providerId).c_str());
  WriteTraceLine("GetProviderID : Provider ID len = %zu\n", lengthUpTo6(providerId));
  CFileIo* fileIo = CFileIo::getInstance();
  // An empty ID clears Regmcc, so the MCC from an earlier registration is not kept.
  if (providerId.empty()) {
    fileIo->modifyFwUpdateInfo([](FwUpdateInfo& info) { std::memset(info.Regmcc, 0, sizeof info.Regmcc); });
    return 0;
  }
  // Only the first three characters are stored; a shorter ID is stored whole, because substr stops
  // at the end.
  const std::wstring mcc = providerId.substr(0, 3);
  fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) { storeField(info.Regmcc, mcc); });
  return 1;
}

long GetRegisterState(wchar_t* /*interfaceID*/, MBN_REGISTER_STATE* state) {
  const std::shared_ptr<os::mbn::Registration> registration = layerRef(&MbimLayerState::g_MbnRegistration);
  if (!registration) {
    WriteTraceLine("GetRegisterState : g_MbnRegistration is NULL. hr: 0x%X\n", hex(E_FAIL));
    return E_FAIL;
  }
  os::mbn::MBN_REGISTER_STATE read = os::mbn::MBN_REGISTER_STATE_NONE;
  const HRESULT hr = registration->GetRegisterState(read);
  // Any negative HRESULT counts as a failure and leaves *state untouched. Success codes other than
  // S_OK still write it.
  if (hr < 0) WriteTraceLine("GetRegisterState : GetRegisterState FAILED: 0x%X\n", hex(hr));
  else if (state != nullptr) *state = read;
  return hr;
}

// The outputs are written only after both reads succeed, so a failure leaves both untouched rather
// than half-written.
long GetRadioState(wchar_t* interfaceID, MBN_RADIO* software, MBN_RADIO* hardware) {
  const std::shared_ptr<os::mbn::InterfaceManager> manager = layerRef(&MbimLayerState::g_InterfaceMgr);
  if (!manager) {
    // Reported as a failure: "radio off" must never be read from outputs nobody wrote.
    WriteTraceLine("GetRadioState : g_InterfaceMgr is NULL\n");
    return E_FAIL;
  }
  std::shared_ptr<os::mbn::Interface> mbnInterface;
  // The interface is looked up by ID on each call, not taken from the current interface that the
  // readers above use.
  HRESULT hr = manager->GetInterface(idOf(interfaceID), mbnInterface);
  if (hr != S_OK || !mbnInterface) {
    WriteTraceLine("GetRadioState : GetInterface FAILED\n");
    // A success with a null interface is mapped to E_FAIL, so callers never see S_OK without an
    // object.
    return hr != S_OK ? hr : E_FAIL;
  }
  std::shared_ptr<os::mbn::Radio> radio;
  hr = mbnInterface->QueryRadio(radio);
  if (hr != S_OK || !radio) {
    WriteTraceLine("GetRadioState : QueryInterface FAILED\n");
    return hr != S_OK ? hr : E_NOINTERFACE;
  }
  os::mbn::MBN_RADIO sw = os::mbn::MBN_RADIO_OFF;
  os::mbn::MBN_RADIO hw = os::mbn::MBN_RADIO_OFF;
  hr = radio->SoftwareRadioState(sw);
  if (hr != S_OK) {
    WriteTraceLine("GetRadioState : get_SoftwareRadioState FAILED\n");
    return hr;
  }
  hr = radio->HardwareRadioState(hw);
  if (hr != S_OK) {
    WriteTraceLine("GetRadioState : get_HardwareRadioState FAILED\n");
    return hr;
  }
  if (software != nullptr) *software = sw;
  if (hardware != nullptr) *hardware = hw;
  return S_OK;
}

long SetRadioState(wchar_t* interfaceID, MBN_RADIO state, unsigned long* requestID) {
  const std::shared_ptr<os::mbn::InterfaceManager> manager = layerRef(&MbimLayerState::g_InterfaceMgr);
  if (!manager) {
    WriteTraceLine("SetRadioState : g_InterfaceMgr is NULL\n");
    return E_FAIL;
  }
  std::shared_ptr<os::mbn::Interface> mbnInterface;
  HRESULT hr = manager->GetInterface(idOf(interfaceID), mbnInterface);
  if (hr != S_OK || !mbnInterface) {
    WriteTraceLine("SetRadioState : GetInterface FAILED\n");
    return hr != S_OK ? hr : E_FAIL;
  }
  std::shared_ptr<os::mbn::Radio> radio;
  hr = mbnInterface->QueryRadio(radio);
  if (hr != S_OK || !radio) {
    WriteTraceLine("SetRadioState : QueryInterface FAILED\n");
    return hr != S_OK ? hr : E_NOINTERFACE;
  }
  os::mbn::ULONG request = 0;
  hr = radio->SetSoftwareRadioState(state, request);
  if (FAILED(hr)) WriteTraceLine("SetRadioState : Set_SoftwareRadioState FAILED\n");
  // The request ID is written even when the set fails; it is 0 if the layer left it unset.
  if (requestID != nullptr) *requestID = request;
  return hr;
}

long GetConnectionState(wchar_t* interfaceID, MBN_ACTIVATION_STATE* state) {
  const std::shared_ptr<os::mbn::ConnectionManager> manager = layerRef(&MbimLayerState::g_MbnConnectionMgr);
  if (!manager) {
    WriteTraceLine("GetConnectionState : g_MbnConnectionMgr is NULL\n");
    return E_FAIL;
  }
  std::shared_ptr<os::mbn::Connection> connection;
  HRESULT hr = manager->GetConnection(idOf(interfaceID), connection);
  // E_PENDING from GetConnection is accepted if a connection object came back; without one, the
  // pending code itself is returned.
  if (FAILED(hr) && hr != E_PENDING) {
    WriteTraceLine("GetConnectionState : GetConnection FAILED: 0x%X\n", hex(hr));
    return hr;
  }
  if (!connection) return FAILED(hr) ? hr : E_FAIL;
  os::mbn::MBN_ACTIVATION_STATE read = os::mbn::MBN_ACTIVATION_STATE_NONE;
  std::wstring profile;
  hr = connection->GetConnectionState(read, profile);
  if (FAILED(hr) && hr != E_PENDING) WriteTraceLine("GetConnectionState : GetConnectionState FAILED: 0x%X\n", hex(hr));
  // *state is written only on S_OK, so E_PENDING and other success codes return without setting
  // it.
  if (hr == S_OK && state != nullptr) *state = read;
  return hr;
}

// Finding the modem's Mobile Broadband interface: the interface list as braced upper-case
// GUIDs, and the choice of the first one.
#include <algorithm>
#include <string>
#include <vector>

#include "service/mbim/device_service_id.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/worker/tracing.h"

namespace {
}

// The IDs of the interfaces as GUIDs; elements whose ID does not convert are left out. Fails
// with the last element's error when none converts.
HRESULT InterfaceCopyArray(const std::vector<std::shared_ptr<os::mbn::Interface>>* interfaces,
                           std::vector<os::Guid>* guids) {
  if (interfaces == nullptr || guids == nullptr)
    return E_POINTER;
  guids->clear();
  guids->reserve(interfaces->size());
  HRESULT last = S_OK;
  for (const std::shared_ptr<os::mbn::Interface>& element : *interfaces) {
    if (!element) {
      last = E_POINTER;
      continue;
    }
    std::wstring text;
    HRESULT hr = element->InterfaceID(text);
    os::Guid guid{};
    if (SUCCEEDED(hr))
      hr = os::mbn::IIDFromString(text, guid);
    if (FAILED(hr)) {
      last = hr;
      continue;
    }
    guids->push_back(guid);
  }
  if (guids->empty() && !interfaces->empty())
    return FAILED(last) ? last : E_FAIL;
  return S_OK;
}

long EnumInterface(long* count, _MBIMIDS ids[]) {
  if (count == nullptr)
    return E_POINTER;
  *count = 0;
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  if (g_bMbimTornDown.load())
    return E_UNEXPECTED;  // torn down: no manager is made again until the next start
  os::mbn::initializeApartment();

  // The manager made at the layer's start serves the list as well; one is made only when the
  // layer has none yet, and kept for the start to subscribe on.
  MbimLayerState& state = g_MbimLayer();
  std::shared_ptr<os::mbn::InterfaceManager> interfaceMgr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    interfaceMgr = state.g_InterfaceMgr;
  }
  if (!interfaceMgr) {
    const HRESULT hr = os::mbn::createInterfaceManager(interfaceMgr);
    if ((FAILED(hr) && hr != RPC_E_CHANGED_MODE) || !interfaceMgr) {
      WriteTraceLine("EnumInterface : InitInterfaceMgr FAILED\n");
      return FAILED(hr) ? hr : E_POINTER;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.g_InterfaceMgr)
      state.g_InterfaceMgr = interfaceMgr;
  }

  std::vector<std::shared_ptr<os::mbn::Interface>> interfaces;
  HRESULT hr = interfaceMgr->GetInterfaces(interfaces);
  if (FAILED(hr)) {
    WriteTraceLine("EnumInterface : GetInterfaces FAILED\n");
    return hr;
  }
  std::vector<os::Guid> guids;
  hr = InterfaceCopyArray(&interfaces, &guids);
  if (FAILED(hr)) {
    WriteTraceLine("EnumInterface : InterfaceCopyArray FAILED\n");
    return hr;
  }
  if (ids == nullptr && !guids.empty())
    return E_POINTER;
  // The caller's array holds 32 IDs: more interfaces than that are not written.
  const std::size_t n = std::min<std::size_t>(guids.size(), kMaxMbimInterfaces);
  for (std::size_t i = 0; i < n; ++i) {
    std::wstring text;
    hr = os::mbn::StringFromIID(guids[i], text);
    if (FAILED(hr)) {
      WriteTraceLine("EnumInterface : StringFromIID FAILED\n");
      return hr;
    }
    CopyBoundedWide(ids[i].id, sizeof ids[i].id / sizeof ids[i].id[0], text.c_str());
  }
  *count = static_cast<long>(n);
  return S_OK;
}

HRESULT DetectMbInterface() {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  _MBIMIDS ids[kMaxMbimInterfaces] = {};
  long count = 0;
  if (FAILED(EnumInterface(&count, ids))) {
    WriteTraceLine("DetectMbInterface : EnumInterface FAILED\n");
    return E_FAIL;
  }
  WriteTraceLine("DetectMbInterface : Succeeded Found %d interfaces\n", static_cast<int>(count));
  if (count == 0) {
    WriteTraceLine("DetectMbInterface : Interface INVALID\n");
    return E_FAIL;
  }
  {
    MbimLayerState& state = g_MbimLayer();
    std::lock_guard<std::mutex> guard(state.lock);
    state.detectedInterfaceId = ids[0].id;
  }
  WriteTraceLine("DetectMbInterface : Interface set to %ls\n", ids[0].id);
  return S_OK;
}

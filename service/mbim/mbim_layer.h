#pragma once
// The modem layer's process-wide state and its internal operations: one modem, one interface,
// one event sink. The exported functions are in mbim_exports.h.
//
// Locking: the layer lock (recursive) serialises every connect and disconnect - from the
// worker's threads and from the sink's arrival and removal callbacks alike. The state lock
// guards the references below for the short moment they are read or swapped; callers take
// their own reference and use it outside the lock, so an object another thread still uses is
// never destroyed under it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/win32_types.h"
#include "os/mbn.h"

class CMbnSinks;

// One subscription of the sink: the connection point and the cookie of its Advise.
struct MbnSubscription {
  std::shared_ptr<os::mbn::ConnectionPoint> point;
  DWORD cookie = 0;
  bool active() const { return point != nullptr; }
};

struct MbimLayerState {
  std::mutex lock;  // guards every field below

  std::shared_ptr<os::mbn::InterfaceManager> g_InterfaceMgr;
  std::shared_ptr<os::mbn::ConnectionManager> g_MbnConnectionMgr;
  std::shared_ptr<os::mbn::ConnectionProfileManager> connectionProfileMgr;
  std::shared_ptr<os::mbn::DeviceServicesManager> g_MbnDeviceServicesManager;

  std::shared_ptr<os::mbn::Interface> g_MbnInterface;
  std::shared_ptr<os::mbn::Signal> signal;
  std::shared_ptr<os::mbn::Registration> g_MbnRegistration;
  std::shared_ptr<os::mbn::Radio> radio;
  std::shared_ptr<os::mbn::Connection> connection;
  std::shared_ptr<os::mbn::DeviceServicesContext> g_MbnDeviceServicesContext;

  std::shared_ptr<CMbnSinks> g_CMbnSinks;

  MbnSubscription interfaceManagerEvents;
  MbnSubscription interfaceEvents;
  MbnSubscription registrationEvents;
  MbnSubscription signalEvents;
  MbnSubscription radioEvents;
  MbnSubscription connectionManagerEvents;
  MbnSubscription connectionEvents;
  MbnSubscription deviceServicesEvents;

  std::wstring detectedInterfaceId;   // at most 63 characters
  std::wstring connectedInterfaceId;  // at most 63 characters
};

MbimLayerState& g_MbimLayer();
// Serialises connection and disconnection.
std::recursive_mutex& g_MbimLayerLock();

extern std::atomic<bool> g_bMbimInitialized;
// Set from the start of DeInitRegisterMBIMInterface until the next InitRegisterMBIMInterface:
// the connection check, the interface list and the arrival handling refuse work meanwhile.
extern std::atomic<bool> g_bMbimTornDown;
extern std::atomic<BOOL> bInterfaceConnected;

// Copies of the references, taken under the state lock.
std::shared_ptr<os::mbn::DeviceServicesContext> CurrentDeviceServicesContext();
std::shared_ptr<os::mbn::Interface> CurrentMbnInterface();
std::shared_ptr<CMbnSinks> CurrentSink();
std::wstring DetectedInterfaceId();
std::wstring ConnectedInterfaceId();

// Life of the layer (the worker's start and stop).
HRESULT InitRegisterMBIMInterface();
void DeInitRegisterMBIMInterface();

HRESULT DetectMbInterface();
HRESULT ConnectMBIMInterface();
// 1 when the modem's net adapter is there and the layer is connected (connecting if needed).
int CheckMbimInterfaceConnected();
// The sink's arrival (arrived = 1) and removal (0) handler.
void InterfaceAddRemoveEventCallback(const std::shared_ptr<os::mbn::Interface>& mbnInterface,
                                     int arrived);
void CleanUpGlobalValues();

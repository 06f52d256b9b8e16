/*
 * Declares one sink class that implements every event interface of the Mobile Broadband layer, so
 * a single instance can answer for radio, registration, signal, interface, manager, connection and
 * device-service events. Besides the handlers, it carries an atomic reference count, an interface
 * ID copied into a fixed 64-slot buffer under a mutex, and an atomically stored arrival/removal
 * callback. The device-service handlers do not store what they receive in this object. They hand
 * completions to a shared completion record and turn notifications into worker condition triggers.
 */
#pragma once
// The one object through which the Mobile Broadband layer calls the service back. Most
// callbacks only trace and keep the object the event delivers; the ones that matter complete
// the command channel's waits, keep the connection in step with interface arrival and removal,
// turn modem state changes into the worker's condition triggers and decode the modem's own
// notifications.
#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "os/mbn.h"

// Called on interface arrival (arrived = 1) and removal (arrived = 0).
using InterfaceAddRemoveCallback = void (*)(const std::shared_ptr<os::mbn::Interface>&, int);

// Inheriting from nine event interfaces lets one object be returned by queryEvents for each event
// kind. Every handler returns an HRESULT to the layer, and the device-service handlers return S_OK
// even when they drop or refuse the data.
class CMbnSinks : public os::mbn::RadioEvents,
                  public os::mbn::RegistrationEvents,
                  public os::mbn::SignalEvents,
                  public os::mbn::InterfaceEvents,
                  public os::mbn::InterfaceManagerEvents,
                  public os::mbn::ConnectionManagerEvents,
                  public os::mbn::ConnectionEvents,
                  public os::mbn::DeviceServicesEvents,
                  public os::mbn::EventSink {
 public:
  using ULONG = os::mbn::ULONG;
  // Shorthand that makes every handler take the layer's objects by shared pointer, which holds a
  // reference to them for the length of the call.
  template <class T>
  using Ptr = std::shared_ptr<T>;

  CMbnSinks();
  ~CMbnSinks() override;

  // IUnknown. The count only tracks references; the layer owns the object's life.
  HRESULT queryEvents(os::mbn::EventKind kind, void** events) override;
  ULONG AddRef();
  ULONG Release();
  // Reads the atomic count without locking, so the value may already be stale by the time the
  // caller uses it.
  ULONG refCount() const { return m_refCount.load(); }

  void setInterfaceId(const wchar_t* interfaceId);  // at most 63 characters kept
  // Returns a copy rather than a pointer into m_interfaceId, so a caller never reads the buffer
  // while setInterfaceId rewrites it under m_lock.
  std::wstring interfaceId() const;
  // The pointer is stored atomically, so the arrival and removal handlers can read it without
  // taking m_lock. It stays nullptr until this is called.
  void setAddRemoveCallback(InterfaceAddRemoveCallback callback);

  // Radio events.
  HRESULT OnRadioStateChange(Ptr<os::mbn::Radio> newRadio) override;
  HRESULT OnSetSoftwareRadioStateComplete(Ptr<os::mbn::Radio> newRadio, ULONG requestID,
                                          HRESULT status) override;
  // Registration events.
  HRESULT OnRegisterModeAvailable(Ptr<os::mbn::Registration> newInterface) override;
  HRESULT OnRegisterStateChange(Ptr<os::mbn::Registration> newInterface) override;
  HRESULT OnPacketServiceStateChange(Ptr<os::mbn::Registration> newInterface) override;
  HRESULT OnSetRegisterModeComplete(Ptr<os::mbn::Registration> newInterface, ULONG requestID,
                                    HRESULT status) override;
  // Signal events.
  HRESULT OnSignalStateChange(Ptr<os::mbn::Signal> newInterface) override;
  // Interface events.
  HRESULT OnInterfaceCapabilityAvailable(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnSubscriberInformationChange(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnReadyStateChange(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnEmergencyModeChange(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnHomeProviderAvailable(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnPreferredProvidersChange(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnSetPreferredProvidersComplete(Ptr<os::mbn::Interface> newInterface, ULONG requestID,
                                          HRESULT status) override;
  HRESULT OnScanNetworkComplete(Ptr<os::mbn::Interface> newInterface, ULONG requestID,
                                HRESULT status) override;
  // Interface manager events.
  HRESULT OnInterfaceArrival(Ptr<os::mbn::Interface> newInterface) override;
  HRESULT OnInterfaceRemoval(Ptr<os::mbn::Interface> oldInterface) override;
  // Connection manager events.
  HRESULT OnConnectionArrival(Ptr<os::mbn::Connection> newConnection) override;
  HRESULT OnConnectionRemoval(Ptr<os::mbn::Connection> oldConnection) override;
  // Connection events.
  HRESULT OnConnectComplete(Ptr<os::mbn::Connection> newConnection, ULONG requestID,
                            HRESULT status) override;
  HRESULT OnDisconnectComplete(Ptr<os::mbn::Connection> newConnection, ULONG requestID,
                               HRESULT status) override;
  HRESULT OnConnectStateChange(Ptr<os::mbn::Connection> newConnection) override;
  HRESULT OnVoiceCallStateChange(Ptr<os::mbn::Connection> newConnection) override;
  // Device services events.
  HRESULT OnQuerySupportedCommandsComplete(Ptr<os::mbn::DeviceService> deviceService,
                                           const std::vector<ULONG>& commandIDList, HRESULT status,
                                           ULONG requestID) override;
  HRESULT OnOpenCommandSessionComplete(Ptr<os::mbn::DeviceService> deviceService, HRESULT status,
                                       ULONG requestID) override;
  HRESULT OnCloseCommandSessionComplete(Ptr<os::mbn::DeviceService> deviceService, HRESULT status,
                                        ULONG requestID) override;
  // Set and query completions carry the response as a byte span. The handlers pass its pointer and
  // size to the completion record, along with a flag saying whether the bytes are to be kept.
  HRESULT OnSetCommandComplete(Ptr<os::mbn::DeviceService> deviceService, ULONG responseID,
                               std::span<const BYTE> deviceServiceData, HRESULT status,
                               ULONG requestID) override;
  HRESULT OnQueryCommandComplete(Ptr<os::mbn::DeviceService> deviceService, ULONG responseID,
                                 std::span<const BYTE> deviceServiceData, HRESULT status,
                                 ULONG requestID) override;
  // Notifications the modem sends on its own arrive here rather than as completions. They carry no
  // request ID, so they are routed by service ID and event ID.
  HRESULT OnEventNotification(Ptr<os::mbn::DeviceService> deviceService, ULONG eventID,
                              std::span<const BYTE> deviceServiceData) override;
  HRESULT OnOpenDataSessionComplete(Ptr<os::mbn::DeviceService> deviceService, HRESULT status,
                                    ULONG requestID) override;
  HRESULT OnCloseDataSessionComplete(Ptr<os::mbn::DeviceService> deviceService, HRESULT status,
                                     ULONG requestID) override;
  HRESULT OnWriteDataComplete(Ptr<os::mbn::DeviceService> deviceService, HRESULT status,
                              ULONG requestID) override;
  HRESULT OnReadData(Ptr<os::mbn::DeviceService> deviceService,
                     std::span<const BYTE> deviceServiceData) override;
  // Receives the interface ID as a string instead of a layer object; the handler only traces it.
  HRESULT OnInterfaceStateChange(const std::wstring& interfaceID,
                                 os::mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) override;

 private:
  // Starts at zero; AddRef and Release are the only declared members that change it.
  std::atomic<ULONG> m_refCount{0};
  mutable std::mutex m_lock;  // guards m_interfaceId
  // Has 64 slots, so at most 63 characters fit plus the terminator, which matches setInterfaceId's
  // limit.
  wchar_t m_interfaceId[64];
  std::atomic<InterfaceAddRemoveCallback> m_addRemoveCallback{nullptr};
};

/*
 * Records every event callback as an MbnEvent so the backend's tests can inspect what arrived and
 * when. Because the sink derives from all eight event interfaces, queryEvents answers S_OK for
 * every EventKind. Each callback builds its event, runs the optional hook, stamps the calling
 * thread, appends the event under mutex_ and wakes changed_. events, named and lastRegistration
 * hand back copies taken under the lock. waitFor sleeps on changed_ until enough events of one
 * name exist in the whole history, so callbacks on backend threads and the waiting test thread
 * meet only through that mutex and condition variable.
 */
#pragma once
// A sink of all eight event interfaces that records every callback (name, IDs, status, data
// and the thread it ran on), for the backend's tests.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/mbn.h"

namespace skerry::test {

struct MbnEvent {
  // The constructor is not explicit so callbacks can write record({"Name"}); fields a callback
  // does not set keep 0, S_OK or empty.
  MbnEvent(const char* eventName = "") : name(eventName) {}  // NOLINT: built from a name
  std::string name;
  os::mbn::ULONG requestID = 0;
  HRESULT status = S_OK;
  os::mbn::ULONG responseID = 0;  // responseID or eventID
  std::vector<BYTE> data;
  std::wstring id;  // interface or device-service ID
  // Filled in by record with the thread that ran the callback.
  std::thread::id thread;
};

class RecordingSink : public os::mbn::EventSink,
                      public os::mbn::RadioEvents,
                      public os::mbn::RegistrationEvents,
                      public os::mbn::SignalEvents,
                      public os::mbn::InterfaceEvents,
                      public os::mbn::InterfaceManagerEvents,
                      public os::mbn::ConnectionManagerEvents,
                      public os::mbn::ConnectionEvents,
                      public os::mbn::DeviceServicesEvents {
 public:
  using InterfacePtr = std::shared_ptr<os::mbn::Interface>;
  using ServicePtr = std::shared_ptr<os::mbn::DeviceService>;
  using ULONG = os::mbn::ULONG;

  // answerEvents returns the pointer adjusted to whichever of the eight bases matches kind.
  HRESULT queryEvents(os::mbn::EventKind kind, void** events) override {
    return os::mbn::answerEvents(this, kind, events);
  }

  // Runs inside the named callback before it is recorded (tests make callbacks block or call
  // back into the backend). Set before subscribing.
  std::function<void(const std::string& name)> hook;
  // Keeps the last registration object an event delivered.
  std::shared_ptr<os::mbn::Registration> lastRegistration() {
    // Null until the first OnRegisterStateChange, then the latest registration passed to it.
    std::lock_guard<std::mutex> lock(mutex_);
    return registration_;
  }

  std::vector<MbnEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can iterate while backend threads keep appending.
    return events_;
  }
  std::vector<MbnEvent> named(const std::string& name) {
    std::vector<MbnEvent> out;
    // Filters a snapshot; events recorded after the copy are not included.
    for (const MbnEvent& event : events())
      if (event.name == name) out.push_back(event);
    return out;
  }
  // Waits (real time, generous: a bound, not a speed goal) until `count` events of that name.
  bool waitFor(const std::string& name, std::size_t count = 1, int seconds = 20) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is rechecked under the lock after each notify and spurious wake-up, and
    // wait_for returns false on timeout. It counts the whole history, so waitFor("OnReadData", 2)
    // returns true at once if two such events arrived before the call.
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      std::size_t seen = 0;
      for (const MbnEvent& event : events_) seen += event.name == name ? 1 : 0;
      return seen >= count;
    });
  }

  // RadioEvents
  HRESULT OnRadioStateChange(std::shared_ptr<os::mbn::Radio>) override { return record({"OnRadioStateChange"}); }
  HRESULT OnSetSoftwareRadioStateComplete(std::shared_ptr<os::mbn::Radio>, ULONG requestID, HRESULT status) override {
    MbnEvent e{"OnSetSoftwareRadioStateComplete"};
    e.requestID = requestID;
    e.status = status;
    return record(std::move(e));
  }
  // RegistrationEvents
  HRESULT OnRegisterModeAvailable(std::shared_ptr<os::mbn::Registration>) override {
    return record({"OnRegisterModeAvailable"});
  }
  // The registration is stored before the event is recorded, so a test woken by
  // waitFor("OnRegisterStateChange") already finds it in lastRegistration.
  HRESULT OnRegisterStateChange(std::shared_ptr<os::mbn::Registration> registration) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      registration_ = registration;
    }
    return record({"OnRegisterStateChange"});
  }
  HRESULT OnPacketServiceStateChange(std::shared_ptr<os::mbn::Registration>) override {
    return record({"OnPacketServiceStateChange"});
  }
  HRESULT OnSetRegisterModeComplete(std::shared_ptr<os::mbn::Registration>, ULONG requestID, HRESULT status) override {
    MbnEvent e{"OnSetRegisterModeComplete"};
    e.requestID = requestID;
    e.status = status;
    return record(std::move(e));
  }
  // SignalEvents
  HRESULT OnSignalStateChange(std::shared_ptr<os::mbn::Signal>) override { return record({"OnSignalStateChange"}); }
  // InterfaceEvents
  HRESULT OnInterfaceCapabilityAvailable(InterfacePtr i) override { return recordInterface("OnInterfaceCapabilityAvailable", i); }
  HRESULT OnSubscriberInformationChange(InterfacePtr i) override { return recordInterface("OnSubscriberInformationChange", i); }
  HRESULT OnReadyStateChange(InterfacePtr i) override { return recordInterface("OnReadyStateChange", i); }
  HRESULT OnEmergencyModeChange(InterfacePtr i) override { return recordInterface("OnEmergencyModeChange", i); }
  HRESULT OnHomeProviderAvailable(InterfacePtr i) override { return recordInterface("OnHomeProviderAvailable", i); }
  HRESULT OnPreferredProvidersChange(InterfacePtr i) override { return recordInterface("OnPreferredProvidersChange", i); }
  // Only the name and interface ID are kept; request ID and status are dropped here and in
  // OnScanNetworkComplete.
  HRESULT OnSetPreferredProvidersComplete(InterfacePtr i, ULONG, HRESULT) override {
    return recordInterface("OnSetPreferredProvidersComplete", i);
  }
  HRESULT OnScanNetworkComplete(InterfacePtr i, ULONG, HRESULT) override { return recordInterface("OnScanNetworkComplete", i); }
  // InterfaceManagerEvents
  HRESULT OnInterfaceArrival(InterfacePtr i) override { return recordInterface("OnInterfaceArrival", i); }
  HRESULT OnInterfaceRemoval(InterfacePtr i) override { return recordInterface("OnInterfaceRemoval", i); }
  // ConnectionManagerEvents
  HRESULT OnConnectionArrival(std::shared_ptr<os::mbn::Connection>) override { return record({"OnConnectionArrival"}); }
  HRESULT OnConnectionRemoval(std::shared_ptr<os::mbn::Connection>) override { return record({"OnConnectionRemoval"}); }
  // ConnectionEvents
  HRESULT OnConnectComplete(std::shared_ptr<os::mbn::Connection>, ULONG, HRESULT) override {
    // Connection completions keep only their name; request ID and status are dropped.
    return record({"OnConnectComplete"});
  }
  HRESULT OnDisconnectComplete(std::shared_ptr<os::mbn::Connection>, ULONG, HRESULT) override {
    return record({"OnDisconnectComplete"});
  }
  HRESULT OnConnectStateChange(std::shared_ptr<os::mbn::Connection>) override { return record({"OnConnectStateChange"}); }
  HRESULT OnVoiceCallStateChange(std::shared_ptr<os::mbn::Connection>) override {
    return record({"OnVoiceCallStateChange"});
  }
  // DeviceServicesEvents
  HRESULT OnQuerySupportedCommandsComplete(ServicePtr s, const std::vector<ULONG>&, HRESULT status,
                                           ULONG requestID) override {
    // The supported-command list is not recorded.
    return recordService("OnQuerySupportedCommandsComplete", s, status, requestID);
  }
  HRESULT OnOpenCommandSessionComplete(ServicePtr s, HRESULT status, ULONG requestID) override {
    return recordService("OnOpenCommandSessionComplete", s, status, requestID);
  }
  HRESULT OnCloseCommandSessionComplete(ServicePtr s, HRESULT status, ULONG requestID) override {
    return recordService("OnCloseCommandSessionComplete", s, status, requestID);
  }
  HRESULT OnSetCommandComplete(ServicePtr s, ULONG responseID, std::span<const BYTE> data, HRESULT status,
                               ULONG requestID) override {
    return recordService("OnSetCommandComplete", s, status, requestID, responseID, data);
  }
  HRESULT OnQueryCommandComplete(ServicePtr s, ULONG responseID, std::span<const BYTE> data, HRESULT status,
                                 ULONG requestID) override {
    return recordService("OnQueryCommandComplete", s, status, requestID, responseID, data);
  }
  HRESULT OnEventNotification(ServicePtr s, ULONG eventID, std::span<const BYTE> data) override {
    // A notification has no request or status, so it is recorded with S_OK and request ID 0, and
    // eventID goes into responseID.
    return recordService("OnEventNotification", s, S_OK, 0, eventID, data);
  }
  HRESULT OnOpenDataSessionComplete(ServicePtr s, HRESULT status, ULONG requestID) override {
    return recordService("OnOpenDataSessionComplete", s, status, requestID);
  }
  HRESULT OnCloseDataSessionComplete(ServicePtr s, HRESULT status, ULONG requestID) override {
    return recordService("OnCloseDataSessionComplete", s, status, requestID);
  }
  HRESULT OnWriteDataComplete(ServicePtr s, HRESULT status, ULONG requestID) override {
    return recordService("OnWriteDataComplete", s, status, requestID);
  }
  HRESULT OnReadData(ServicePtr s, std::span<const BYTE> data) override {
    // Read data carries no IDs, so status is S_OK and both IDs are 0.
    return recordService("OnReadData", s, S_OK, 0, 0, data);
  }
  // Only the interface ID is kept; the state argument is dropped.
  HRESULT OnInterfaceStateChange(const std::wstring& interfaceID, os::mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE) override {
    MbnEvent e{"OnInterfaceStateChange"};
    e.id = interfaceID;
    return record(std::move(e));
  }

 private:
  // A null interface leaves id empty.
  HRESULT recordInterface(const char* name, const InterfacePtr& i) {
    MbnEvent e{name};
    if (i) i->InterfaceID(e.id);
    return record(std::move(e));
  }
  // The span is copied into the event's own vector because a span does not own the bytes it views.
  HRESULT recordService(const char* name, const ServicePtr& s, HRESULT status, ULONG requestID, ULONG responseID = 0,
                        std::span<const BYTE> data = {}) {
    MbnEvent e{name};
    if (s) s->DeviceServiceID(e.id);
    e.status = status;
    e.requestID = requestID;
    e.responseID = responseID;
    e.data.assign(data.begin(), data.end());
    return record(std::move(e));
  }
  // The hook runs before the lock is taken, so it may block or call into the backend without
  // holding mutex_, and waitFor cannot see the event until the hook returns.
  HRESULT record(MbnEvent event) {
    if (hook) hook(event.name);
    event.thread = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    // Notifying after the lock is released lets woken waiters take mutex_ at once.
    changed_.notify_all();
    return S_OK;
  }

  // Guards events_ and registration_, which callbacks on other threads write while the test thread
  // reads.
  std::mutex mutex_;
  // Signalled after every append; waitFor sleeps on it.
  std::condition_variable changed_;
  std::vector<MbnEvent> events_;
  std::shared_ptr<os::mbn::Registration> registration_;
};

}  // namespace skerry::test

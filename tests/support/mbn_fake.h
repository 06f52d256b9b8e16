#pragma once
// A stand-in of the Mobile Broadband backend for tests of the modem layer: what the simulator
// cannot do on demand - an Advise or a context that fails, answers delivered before the call
// returns, exact request IDs, answers to a request that finished long ago.
//
// Installed with FakeMbn::install() (os::mbn::setBackend); the previous backend comes back
// when the object is uninstalled or destroyed. Interface, registration and radio events run on
// one thread and command answers on another, so an arrival callback may wait for the answer
// to a command it sends, as the real backend allows.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/mbn.h"

namespace skerry::test {

using os::mbn::Bytes;
using os::mbn::EventKind;
using os::mbn::ULONG;

enum class FakeCommandKind { Open, Close, Query, Set };

struct FakeCommand {
  FakeCommandKind kind;
  std::wstring serviceId;
  ULONG commandId = 0;
  Bytes payload;
  ULONG requestId = 0;
};

// How the fake answers one command.
struct FakeAnswer {
  enum class Timing {
    Later,         // on the answer thread, after the call returned (or after `delayMs`)
    BeforeReturn,  // inside the call, before it hands out the request ID
    Never,         // no answer at all
  };
  HRESULT callResult = S_OK;  // what the call returns; a failure sends no answer
  HRESULT status = S_OK;      // the answer's status
  Bytes payload;
  Timing timing = Timing::Later;
  DWORD delayMs = 0;        // documented milliseconds (scaled) before a later answer
  bool duplicate = false;   // the same answer delivered twice
};

class FakeMbn : public os::mbn::Backend, public std::enable_shared_from_this<FakeMbn> {
 public:
  static std::shared_ptr<FakeMbn> install();
  ~FakeMbn() override;
  // Restores the previous backend and stops the threads (queued work is dropped).
  void uninstall();

  // ---- Backend ----
  HRESULT CreateInterfaceManager(std::shared_ptr<os::mbn::InterfaceManager>& out) override;
  HRESULT CreateConnectionManager(std::shared_ptr<os::mbn::ConnectionManager>& out) override;
  HRESULT CreateConnectionProfileManager(std::shared_ptr<os::mbn::ConnectionProfileManager>& out) override;
  HRESULT CreateDeviceServicesManager(std::shared_ptr<os::mbn::DeviceServicesManager>& out) override;

  // ---- The machine ----
  // Interfaces present (braced IDs, as the list gives them).
  void setInterfaces(std::vector<std::wstring> ids);
  std::vector<std::wstring> interfaces() const;
  // Device services the modem lists; others fail GetDeviceService with E_INVALIDARG.
  void setDeviceServices(std::vector<std::wstring> ids);

  // ---- Faults ----
  void failCreate(int managerIndex, HRESULT hr);  // 0 interface, 1 connection, 2 profile, 3 services
  void failFindConnectionPoint(EventKind kind, HRESULT hr);
  void failAdvise(EventKind kind, HRESULT hr);
  void failDeviceServicesContext(HRESULT hr);
  // Answers commands; the default answers every command later with S_OK and no bytes.
  void setAnswer(std::function<FakeAnswer(const FakeCommand&)> answer);

  // ---- Modem state the objects report ----
  void setReadyState(os::mbn::MBN_READY_STATE state);
  void setHomeProviderResult(HRESULT hr);
  void setRegisterState(os::mbn::MBN_REGISTER_STATE state);
  void setActivationState(os::mbn::MBN_ACTIVATION_STATE state);

  // ---- Events (each runs on the event thread; drain() waits for them) ----
  void raiseArrival();  // the first interface of the list arrives
  void raiseRemoval();  // the first interface of the list leaves (it stays listed unless removed)
  void raiseRegisterStateChange();
  void raiseHomeProviderAvailable();
  void raiseReadyStateChange();
  void raiseRadioStateChange();
  void raiseConnectStateChange();
  void raiseNotification(const std::wstring& serviceId, ULONG eventId, Bytes data);
  void raiseInterfaceEvent(int which);  // 0 capability, 1 subscriber, 2 emergency, 3 preferred
  // A query, set or open answer for any request ID, on the answer thread.
  void deliverAnswer(FakeCommandKind kind, const std::wstring& serviceId, ULONG requestId,
                     HRESULT status, Bytes payload);
  // Waits until both threads have run everything queued and due now.
  void drain();

  // ---- What happened ----
  std::vector<FakeCommand> commands() const;
  void clearCommands();
  std::size_t subscriptions(EventKind kind) const;
  std::size_t subscriptionsTotal() const;
  ULONG lastRequestId() const;
  bool sessionOpen(const std::wstring& serviceId) const;

  // Internal, for the fake's objects.
  struct Shared;
  std::shared_ptr<Shared> shared() const { return shared_; }

 private:
  FakeMbn();
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<os::mbn::Backend> previous_;
  bool installed_ = false;
};

}  // namespace skerry::test

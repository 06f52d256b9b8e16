#pragma once
// The service control manager (SCM), client side: OpenSCManager, OpenService, CreateService,
// StartService, ControlService, QueryServiceStatus(Ex), QueryServiceConfig, DeleteService,
// ChangeServiceConfig2/QueryServiceConfig2 (failure actions) and EnumDependentServices. Every
// operation returns a Win32 code; handles close themselves (CloseServiceHandle).
//
// On the host the SCM is a stand-in: a service table in the machine root shared by every
// process of that root, and the service programs run as real processes of the root.
// docs/service-control.md describes it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/service_types.h"

namespace os {

class ServiceManager {
 public:
  ServiceManager();
  ServiceManager(ServiceManager&&) noexcept;
  ServiceManager& operator=(ServiceManager&&) noexcept;
  ~ServiceManager();

  // OpenSCManager on the local machine's active database.
  static DWORD open(DWORD access, ServiceManager& out);

  bool isOpen() const { return impl_ != nullptr; }
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend class Service;
};

class Service {
 public:
  Service();
  Service(Service&&) noexcept;
  Service& operator=(Service&&) noexcept;
  ~Service();

  // OpenService by service name (not display name), without regard to case.
  // ERROR_SERVICE_DOES_NOT_EXIST, ERROR_INVALID_NAME, ERROR_INVALID_HANDLE.
  static DWORD open(const ServiceManager& manager, const std::wstring& name, DWORD access,
                    Service& out);
  // CreateService. ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE (the name belongs to
  // a service waiting to be deleted), ERROR_DUPLICATE_SERVICE_NAME (the display name is taken,
  // or the name is another's display name), ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER,
  // ERROR_CIRCULAR_DEPENDENCY, ERROR_ACCESS_DENIED (manager without SC_MANAGER_CREATE_SERVICE).
  static DWORD create(const ServiceManager& manager, const ServiceConfig& config, DWORD access,
                      Service& out);

  bool isOpen() const { return impl_ != nullptr; }
  void close();
  const std::wstring& name() const;  // as stored in the table

  // StartService: starts the stopped dependencies first, runs the program of the binary path
  // and returns once it has connected its dispatcher (state START_PENDING, process id known).
  // The arguments reach the service's main function after the service name.
  // ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED, ERROR_SERVICE_MARKED_FOR_DELETE,
  // ERROR_SERVICE_DEPENDENCY_DELETED, ERROR_SERVICE_DEPENDENCY_FAIL, ERROR_FILE_NOT_FOUND,
  // ERROR_PROCESS_ABORTED (the program ended first), ERROR_SERVICE_REQUEST_TIMEOUT (it did not
  // connect within 30000 ms; it is then terminated).
  DWORD start(const std::vector<std::wstring>& arguments = {}) const;

  // ControlService: delivers the control to the service's handler and waits (30000 ms at
  // most) until the handler returned; then `status` holds the latest status. Also after
  // ERROR_INVALID_SERVICE_CONTROL, ERROR_SERVICE_CANNOT_ACCEPT_CTRL and
  // ERROR_SERVICE_NOT_ACTIVE. ERROR_INVALID_PARAMETER for a code the system reserves to itself
  // (shutdown, power, session change...: see sendSystemControl). ERROR_DEPENDENT_SERVICES_RUNNING
  // for a stop while an active service depends on this one. A handler's own error comes back.
  DWORD control(DWORD control, ServiceStatus& status) const;

  DWORD queryStatus(ServiceStatus& status) const;
  DWORD queryStatusEx(ServiceStatusProcess& status) const;  // SC_STATUS_PROCESS_INFO
  DWORD queryConfig(ServiceConfig& config) const;

  // DeleteService: marks the service for deletion; it leaves the table as soon as it is
  // stopped (at once when it already is). ERROR_SERVICE_MARKED_FOR_DELETE when marked before.
  DWORD remove() const;

  // ChangeServiceConfig2 / QueryServiceConfig2 with SERVICE_CONFIG_FAILURE_ACTIONS. A restart
  // action needs SERVICE_START access besides SERVICE_CHANGE_CONFIG.
  DWORD changeFailureActions(const ServiceFailureActionsChange& change) const;
  DWORD queryFailureActions(ServiceFailureActions& actions) const;

  // EnumDependentServices: every service that depends on this one, directly or through
  // others, in the order they are to be stopped (a service before those it depends on),
  // filtered by SERVICE_ACTIVE / SERVICE_INACTIVE / SERVICE_STATE_ALL. The entries and their
  // names are laid out in the caller's buffer; when it is too small, ERROR_MORE_DATA with
  // bytesNeeded set and servicesReturned 0. No dependents: ERROR_SUCCESS with both 0.
  DWORD enumDependents(DWORD serviceState, EnumServiceStatus* buffer, DWORD bufferSize,
                       DWORD& bytesNeeded, DWORD& servicesReturned) const;

  // What the system itself sends and ControlService may not: SERVICE_CONTROL_SHUTDOWN,
  // PRESHUTDOWN, POWEREVENT, SESSIONCHANGE, DEVICEEVENT, HARDWAREPROFILECHANGE, TIMECHANGE,
  // with their event type and data (e.g. a WTSSESSION_NOTIFICATION). Delivered like a control
  // when the service accepts it. Host only: the simulator and tests play the system with it.
  DWORD sendSystemControl(DWORD control, DWORD eventType, const std::vector<std::uint8_t>& eventData,
                          ServiceStatus& status) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace os

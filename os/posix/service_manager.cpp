// The SCM stand-in's handles and the operations on the table alone: open, create, query,
// delete and the failure actions.
#include <map>
#include <set>

#include "os/posix/service_handle.h"
#include "os/posix/service_liveness.h"
#include "os/posix/service_registry_key.h"
#include "os/posix/service_table.h"
#include "os/posix/registry_names.h"

namespace os {

namespace {

constexpr std::size_t kMaxNameLength = 256;

// A valid name has up to kMaxNameLength characters, with no path separators and no embedded nulls.
bool validServiceName(const std::wstring& name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         name.find_first_of(L"/\\") == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

bool validType(DWORD type) {
  // The interactive flag is allowed only with the two Win32 types. Example: SERVICE_KERNEL_DRIVER
  // | SERVICE_INTERACTIVE_PROCESS gives base SERVICE_KERNEL_DRIVER and is rejected.
  const DWORD base = type & ~SERVICE_INTERACTIVE_PROCESS;
  if (base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS) return true;
  return (base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER) &&
         !(type & SERVICE_INTERACTIVE_PROCESS);
}

// True if either driver bit is set.
bool isDriver(DWORD type) { return (type & (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER)) != 0; }

std::u16string foldedName(const std::wstring& name) { return reg::fold(reg::toUtf16(name)); }

// True when `from` depends, directly or through others, on `target`.
bool reaches(const std::map<std::u16string, std::vector<std::wstring>>& dependencies,
             const std::u16string& from, const std::u16string& target,
             std::set<std::u16string>& seen) {
  // Searches depth first over dependency lists keyed by folded name, skipping group entries. seen
  // keeps a shared node, or a cycle already in the table, from being walked twice.
  if (from == target) return true;
  if (!seen.insert(from).second) return false;
  auto it = dependencies.find(from);
  if (it == dependencies.end()) return false;
  for (const auto& next : it->second)
    if (!next.empty() && next[0] != SC_GROUP_IDENTIFIER &&
        reaches(dependencies, foldedName(next), target, seen))
      return true;
  return false;
}

DWORD validateConfig(const ServiceConfig& config) {
  if (!validServiceName(config.serviceName)) return ERROR_INVALID_NAME;
  if (config.displayName.size() > kMaxNameLength) return ERROR_INVALID_NAME;
  if (!validType(config.serviceType)) return ERROR_INVALID_PARAMETER;
  if (config.startType > SERVICE_DISABLED) return ERROR_INVALID_PARAMETER;
  // Boot and system start are allowed only for drivers; other services must be auto, demand or
  // disabled.
  if (!isDriver(config.serviceType) && config.startType < SERVICE_AUTO_START)
    return ERROR_INVALID_PARAMETER;
  if (config.errorControl > SERVICE_ERROR_CRITICAL) return ERROR_INVALID_PARAMETER;
  if (config.binaryPathName.empty()) return ERROR_INVALID_PARAMETER;
  // An empty dependency or a bare group marker is refused here, so later code can read
  // dependency[0].
  for (const auto& dependency : config.dependencies)
    if (dependency.empty() || dependency == std::wstring(1, SC_GROUP_IDENTIFIER))
      return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Brings every record up to date before a decision that depends on the others' states.
void refreshAll() {
  std::vector<scm::ServiceRecord> records;
  // Read and refresh failures are ignored, and the caller goes on with whatever the table holds.
  if (scm::readAllRecords(records) != ERROR_SUCCESS) return;
  for (auto& record : records) {
    bool removed = false;
    scm::refreshRecord(record, removed);
  }
}

}  // namespace

namespace scm {

DWORD mapManagerAccess(DWORD access) {
  // Generic bits are replaced by the specific rights they map to, and specific bits asked for are
  // kept. SC_MANAGER_CONNECT is always added, so even access 0 gives a usable handle.
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (access & GENERIC_WRITE) mapped |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (access & GENERIC_EXECUTE) mapped |= SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (access & GENERIC_ALL) mapped |= SC_MANAGER_ALL_ACCESS;
  return mapped | SC_MANAGER_CONNECT;
}

DWORD mapServiceAccess(DWORD access) {
  // Nothing is granted by default. Example: GENERIC_READ alone gives READ_CONTROL plus the query,
  // interrogate and enumerate-dependents rights, but not SERVICE_START.
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_READ)
    mapped |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
              SERVICE_ENUMERATE_DEPENDENTS;
  if (access & GENERIC_WRITE) mapped |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (access & GENERIC_EXECUTE)
    mapped |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
              SERVICE_USER_DEFINED_CONTROL;
  if (access & GENERIC_ALL) mapped |= SERVICE_ALL_ACCESS;
  return mapped;
}

DWORD currentRecord(const Service::Impl& service, ServiceRecord& record) {
  DWORD result = readRecord(service.id, record);
  // A record missing at read time maps to ERROR_SERVICE_MARKED_FOR_DELETE. If the refresh itself
  // removes it, success is returned with the record's last contents.
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (result != ERROR_SUCCESS) return result;
  bool removed = false;
  result = refreshRecord(record, removed);
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SERVICE_MARKED_FOR_DELETE;
  return result;
}

ServiceStatus statusOf(const ServiceRecord& record) {
  // The type comes from the config, not from the stored status.
  ServiceStatus status = record.status;
  status.dwServiceType = record.config.serviceType;
  return status;
}

}  // namespace scm

// ---- ServiceManager ----

ServiceManager::ServiceManager() = default;
ServiceManager::ServiceManager(ServiceManager&&) noexcept = default;
ServiceManager& ServiceManager::operator=(ServiceManager&&) noexcept = default;
ServiceManager::~ServiceManager() = default;

DWORD ServiceManager::open(DWORD access, ServiceManager& out) {
  // Nothing is checked; only the mapped access is stored, and any handle already in out is
  // replaced.
  out.impl_ = std::make_unique<Impl>();
  out.impl_->access = scm::mapManagerAccess(access);
  return ERROR_SUCCESS;
}

void ServiceManager::close() { impl_.reset(); }

// ---- Service: handles and the table ----

Service::Service() = default;
Service::Service(Service&&) noexcept = default;
Service& Service::operator=(Service&&) noexcept = default;
Service::~Service() = default;

void Service::close() { impl_.reset(); }

const std::wstring& Service::name() const {
  static const std::wstring none;
  // A closed or never-opened handle yields an empty name.
  return impl_ ? impl_->name : none;
}

DWORD Service::open(const ServiceManager& manager, const std::wstring& name, DWORD access,
                    Service& out) {
  if (!manager.impl_) return ERROR_INVALID_HANDLE;
  if (!validServiceName(name)) return ERROR_INVALID_NAME;
  scm::ServiceRecord record;
  // findRecord decides which name matches. The handle keeps the record's id and its own spelling
  // of the name, not the caller's text.
  DWORD result = scm::findRecord(name, record);
  if (result != ERROR_SUCCESS) return result;
  auto impl = std::make_unique<Impl>();
  impl->id = record.id;
  impl->name = record.config.serviceName;
  impl->access = scm::mapServiceAccess(access);
  impl->serviceType = record.config.serviceType;
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

DWORD Service::create(const ServiceManager& manager, const ServiceConfig& config, DWORD access,
                      Service& out) {
  if (!manager.impl_) return ERROR_INVALID_HANDLE;
  if (!(manager.impl_->access & SC_MANAGER_CREATE_SERVICE)) return ERROR_ACCESS_DENIED;
  DWORD result = validateConfig(config);
  if (result != ERROR_SUCCESS) return result;

  scm::ServiceRecord record;
  record.config = config;
  // The display name defaults to the service name, so the clash checks below always have two names
  // to compare.
  if (record.config.displayName.empty()) record.config.displayName = config.serviceName;
  if (record.config.serviceStartName.empty()) record.config.serviceStartName = L"LocalSystem";
  record.status.dwServiceType = config.serviceType;
  record.status.dwCurrentState = SERVICE_STOPPED;
  // A new service reads as stopped with ERROR_SERVICE_NEVER_STARTED until its first start.
  record.status.dwWin32ExitCode = ERROR_SERVICE_NEVER_STARTED;

  // A service that ended unnoticed and waits for deletion must be gone before the names are
  // compared.
  refreshAll();
  // The lock is held until return, across the name and cycle checks and the write.
  scm::TableLock lock;
  result = lock.acquire();
  if (result != ERROR_SUCCESS) return result;
  std::vector<scm::ServiceRecord> existing;
  result = scm::readAllRecords(existing);
  if (result != ERROR_SUCCESS) return result;

  const std::u16string newName = foldedName(record.config.serviceName);
  const std::u16string newDisplay = foldedName(record.config.displayName);
  std::map<std::u16string, std::vector<std::wstring>> dependencies;
  for (const auto& other : existing) {
    const std::u16string otherName = foldedName(other.config.serviceName);
    const std::u16string otherDisplay = foldedName(other.config.displayName);
    // Service names and display names share one namespace. An equal service name gives
    // ERROR_SERVICE_EXISTS, or ERROR_SERVICE_MARKED_FOR_DELETE if the other awaits deletion. Any
    // cross match, such as a new display name equal to an existing service name, gives
    // ERROR_DUPLICATE_SERVICE_NAME.
    if (otherName == newName)
      return other.markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    if (otherDisplay == newName || otherName == newDisplay || otherDisplay == newDisplay)
      return ERROR_DUPLICATE_SERVICE_NAME;
    dependencies[otherName] = other.config.dependencies;
  }
  // The new service's edges are added so a cycle through it is found. Example: if existing Y lists
  // X and the new X lists Y, reaches from Y arrives at X and creation fails with
  // ERROR_CIRCULAR_DEPENDENCY.
  dependencies[newName] = record.config.dependencies;
  for (const auto& dependency : record.config.dependencies) {
    std::set<std::u16string> seen;
    if (dependency[0] != SC_GROUP_IDENTIFIER &&
        reaches(dependencies, foldedName(dependency), newName, seen))
      return ERROR_CIRCULAR_DEPENDENCY;
  }

  // The id is assigned only after every check has passed.
  record.id = scm::newId();
  result = scm::writeRecord(record, true);
  if (result != ERROR_SUCCESS) return result;
  scm::writeServiceKey(record.config);
  auto impl = std::make_unique<Impl>();
  impl->id = record.id;
  impl->name = record.config.serviceName;
  impl->access = scm::mapServiceAccess(access);
  impl->serviceType = record.config.serviceType;
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

// Built on queryStatusEx, so the access check and the deleted-service case behave the same.
DWORD Service::queryStatus(ServiceStatus& status) const {
  ServiceStatusProcess full;
  DWORD result = queryStatusEx(full);
  if (result != ERROR_SUCCESS) return result;
  status = ServiceStatus{full.dwServiceType,   full.dwCurrentState,
                         full.dwControlsAccepted, full.dwWin32ExitCode,
                         full.dwServiceSpecificExitCode, full.dwCheckPoint,
                         full.dwWaitHint};
  return ERROR_SUCCESS;
}

DWORD Service::queryStatusEx(ServiceStatusProcess& status) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & SERVICE_QUERY_STATUS)) return ERROR_ACCESS_DENIED;
  scm::ServiceRecord record;
  DWORD result = scm::currentRecord(*impl_, record);
  if (result == ERROR_SERVICE_MARKED_FOR_DELETE) {
    // Deleted since the handle was opened: Windows keeps showing it stopped to the handle.
    status = ServiceStatusProcess{};
    status.dwServiceType = impl_->serviceType;
    status.dwCurrentState = SERVICE_STOPPED;
    return ERROR_SUCCESS;
  }
  if (result != ERROR_SUCCESS) return result;
  const ServiceStatus current = scm::statusOf(record);
  status = ServiceStatusProcess{};
  status.dwServiceType = current.dwServiceType;
  status.dwCurrentState = current.dwCurrentState;
  status.dwControlsAccepted = current.dwControlsAccepted;
  status.dwWin32ExitCode = current.dwWin32ExitCode;
  status.dwServiceSpecificExitCode = current.dwServiceSpecificExitCode;
  status.dwCheckPoint = current.dwCheckPoint;
  status.dwWaitHint = current.dwWaitHint;
  // The process id is 0 for a stopped service, because setStopped clears it.
  status.dwProcessId = record.processId;
  status.dwServiceFlags = 0;
  return ERROR_SUCCESS;
}

DWORD Service::queryConfig(ServiceConfig& config) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & SERVICE_QUERY_CONFIG)) return ERROR_ACCESS_DENIED;
  scm::ServiceRecord record;
  DWORD result = scm::currentRecord(*impl_, record);
  if (result != ERROR_SUCCESS) return result;
  config = record.config;
  return ERROR_SUCCESS;
}

DWORD Service::remove() const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & DELETE)) return ERROR_ACCESS_DENIED;
  scm::ServiceRecord record;
  // currentRecord refreshes first, so a service whose process ended counts as stopped and can be
  // dropped at once.
  DWORD result = scm::currentRecord(*impl_, record);
  if (result != ERROR_SUCCESS) return result;
  // The flag is set inside updateRecord, so a concurrent delete sees it and gets
  // ERROR_SERVICE_MARKED_FOR_DELETE. A stopped service leaves the table now; an unstopped one
  // stays marked until it stops and refreshRecord or setServiceStatus removes it.
  result = scm::updateRecord(impl_->id, [](scm::ServiceRecord& current, bool& drop) {
    if (current.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
    current.markedForDelete = true;
    drop = current.status.dwCurrentState == SERVICE_STOPPED;
    return ERROR_SUCCESS;
  }, true);
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_MARKED_FOR_DELETE : result;
}

DWORD Service::changeFailureActions(const ServiceFailureActionsChange& change) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & SERVICE_CHANGE_CONFIG)) return ERROR_ACCESS_DENIED;
  if (change.actions) {
    // Every action is checked before anything is written, so one bad entry leaves the record
    // unchanged. A restart action needs SERVICE_START on this handle.
    for (const auto& action : *change.actions) {
      if (action.type > SC_ACTION_RUN_COMMAND) return ERROR_INVALID_PARAMETER;
      if (action.type == SC_ACTION_RESTART && !(impl_->access & SERVICE_START))
        return ERROR_ACCESS_DENIED;
    }
  }
  DWORD result = scm::updateRecord(impl_->id, [&](scm::ServiceRecord& record, bool&) {
    // Only the parts present in change are replaced; the reset period changes only together with
    // the action list.
    if (change.actions) {
      record.failure.actions = *change.actions;
      record.failure.resetPeriodSeconds = change.resetPeriodSeconds;
    }
    if (change.rebootMessage) record.failure.rebootMessage = *change.rebootMessage;
    if (change.command) record.failure.command = *change.command;
    return ERROR_SUCCESS;
  }, true);
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_MARKED_FOR_DELETE : result;
}

DWORD Service::queryFailureActions(ServiceFailureActions& actions) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & SERVICE_QUERY_CONFIG)) return ERROR_ACCESS_DENIED;
  scm::ServiceRecord record;
  DWORD result = scm::currentRecord(*impl_, record);
  if (result != ERROR_SUCCESS) return result;
  // The whole stored failure block is returned, including parts never set.
  actions = record.failure;
  return ERROR_SUCCESS;
}

}  // namespace os

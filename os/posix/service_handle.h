#pragma once
// What the stand-in's handles hold, and the steps the client operations share.
#include <cstdint>
#include <string>

#include "os/posix/service_record.h"
#include "os/service.h"

namespace os {

struct ServiceManager::Impl {
  DWORD access = 0;  // generic rights mapped
};

// A handle names its service by the record's id, so it never reaches a new service that
// took the name after this one was deleted.
struct Service::Impl {
  std::uint64_t id = 0;
  std::wstring name;
  DWORD access = 0;  // generic rights mapped
  DWORD serviceType = 0;
};

namespace scm {

DWORD mapManagerAccess(DWORD access);
DWORD mapServiceAccess(DWORD access);

// The service's record, brought up to date (a service whose process ended reads as stopped).
// ERROR_SERVICE_MARKED_FOR_DELETE when it has left the table since the handle was opened.
DWORD currentRecord(const Service::Impl& service, ServiceRecord& record);

// The status a query of the record reports.
ServiceStatus statusOf(const ServiceRecord& record);

// True when a service not stopped depends on the named one, directly or through others.
bool hasActiveDependents(const std::wstring& serviceName);

// Starts the service with that record id (StartService after the access check).
DWORD startService(std::uint64_t id, const std::vector<std::wstring>& arguments, int depth);

}  // namespace scm
}  // namespace os

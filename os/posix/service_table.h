#pragma once
// The SCM stand-in's table in the machine root:
//
//   <root>/scm/.lock                 writers take an exclusive flock on it
//   <root>/scm/services/<id>.svc     one record per service (service_record.h)
//   <root>/scm/log/<name>.log        what a service process prints (it has no console)
//   <root>/run/scm/<runId>.sock      a running service's control socket
//   <root>/run/scm/start-<runId>.sock  the starter's socket the new process reports to
//
// A change is made under the lock by writing a temporary file (its name starts with '.') and
// renaming it over the record, so readers, who take no lock, see the old or the new record,
// never a part. Temporary files left by a writer that died are removed by the next writer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/posix/service_record.h"

namespace os::scm {

std::string tableDirectory();
std::string recordsDirectory();
std::string runDirectory();
std::string logDirectory();

// The service's log file: its name with every character outside [A-Za-z0-9._-] as '_'.
std::string logFilePath(const std::wstring& serviceName);
std::string controlSocketName(std::uint64_t runId);
std::string startSocketName(std::uint64_t runId);

// Held for one change. Each acquisition opens the lock file anew, so threads of a process
// exclude each other as processes do.
class TableLock {
 public:
  TableLock() = default;
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  DWORD acquire();

 private:
  int fd_ = -1;
};

// Service names compare as Windows compares them: without regard to case.
bool sameName(const std::wstring& a, const std::wstring& b);

// ERROR_FILE_NOT_FOUND when the record is gone, ERROR_BADDB when it is damaged.
DWORD readRecord(std::uint64_t id, ServiceRecord& record);
// Every intact record, in the order of their names (case-folded). Damaged ones are skipped.
DWORD readAllRecords(std::vector<ServiceRecord>& records);
// ERROR_SERVICE_DOES_NOT_EXIST when no service has that name.
DWORD findRecord(const std::wstring& name, ServiceRecord& record);

// Under the lock. `durable` syncs the data before it is published (configuration changes;
// run-time state need not survive a host crash).
DWORD writeRecord(const ServiceRecord& record, bool durable);

// Reads the record under the lock, lets `change` edit it and writes it back (or deletes it
// when `change` sets remove, with the service's registry key). ERROR_FILE_NOT_FOUND when the record is gone; a code other
// than ERROR_SUCCESS from `change` leaves the record as it was and is returned.
using RecordChange = std::function<DWORD(ServiceRecord& record, bool& remove)>;
DWORD updateRecord(std::uint64_t id, const RecordChange& change, bool durable = false);

// A random id, never 0.
std::uint64_t newId();

}  // namespace os::scm

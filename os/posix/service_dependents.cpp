// EnumDependentServices over the stand-in's table.
#include <cstring>
#include <map>
#include <set>

#include "os/posix/registry_names.h"
#include "os/posix/service_handle.h"
#include "os/posix/service_liveness.h"
#include "os/posix/service_table.h"

namespace os {

namespace {

// Every key in Graph and in the seen sets goes through this, so a service name and a dependency
// entry that fold alike meet at one key.
std::u16string foldedName(const std::wstring& name) { return reg::fold(reg::toUtf16(name)); }

// Holds reverse edges: dependents maps a service to the services that list it as a dependency, and
// byName gives the record behind each name found in those lists.
struct Graph {
  std::map<std::u16string, scm::ServiceRecord> byName;
  // Who depends on a service, in name order.
  std::map<std::u16string, std::vector<std::u16string>> dependents;
};

Graph currentGraph() {
  Graph graph;
  std::vector<scm::ServiceRecord> records;
  // If the table cannot be read, the graph is empty, so callers see no dependents rather than an
  // error.
  if (scm::readAllRecords(records) != ERROR_SUCCESS) return graph;
  for (auto& record : records) {
    bool removed = false;
    // Each record is refreshed first, so a service whose process ended counts as stopped and one
    // that has left the table is not listed.
    scm::refreshRecord(record, removed);
    if (removed) continue;
    const std::u16string name = foldedName(record.config.serviceName);
    // Entries starting with SC_GROUP_IDENTIFIER name groups, not services, and make no edge.
    for (const auto& dependency : record.config.dependencies)
      if (!dependency.empty() && dependency[0] != SC_GROUP_IDENTIFIER)
        graph.dependents[foldedName(dependency)].push_back(name);
    graph.byName.emplace(name, std::move(record));
  }
  return graph;
}

// Depth first: a service's own dependents come before it, so the list is a stop order.
void collect(const Graph& graph, const std::u16string& name, std::set<std::u16string>& seen,
             std::vector<const scm::ServiceRecord*>& out) {
  auto it = graph.dependents.find(name);
  if (it == graph.dependents.end()) return;
  for (const auto& dependent : it->second) {
    // seen stops cycles and repeats: a service reached by two paths is listed once, at the first.
    // The start is seeded into seen, so it never lists itself.
    if (!seen.insert(dependent).second) continue;
    // Recursing before pushing puts deeper dependents first. Example: C depends on A and A on B;
    // collecting B visits A, recurses to C, pushes C, then A, giving [C, A].
    collect(graph, dependent, seen, out);
    auto record = graph.byName.find(dependent);
    if (record != graph.byName.end()) out.push_back(&record->second);
  }
}

}  // namespace

namespace scm {

// The active services that depend on the named one, directly or not.
bool hasActiveDependents(const std::wstring& serviceName) {
  // This is the same walk as enumDependents. Any dependent in a state other than SERVICE_STOPPED,
  // pending states included, makes the result true.
  Graph graph = currentGraph();
  std::set<std::u16string> seen{foldedName(serviceName)};
  std::vector<const ServiceRecord*> all;
  collect(graph, foldedName(serviceName), seen, all);
  for (const auto* record : all)
    if (record->status.dwCurrentState != SERVICE_STOPPED) return true;
  return false;
}

}  // namespace scm

DWORD Service::enumDependents(DWORD serviceState, EnumServiceStatus* buffer, DWORD bufferSize,
                              DWORD& bytesNeeded, DWORD& servicesReturned) const {
  bytesNeeded = 0;
  servicesReturned = 0;
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!(impl_->access & SERVICE_ENUMERATE_DEPENDENTS)) return ERROR_ACCESS_DENIED;
  // serviceState must be a nonzero subset of SERVICE_STATE_ALL.
  if (serviceState == 0 || (serviceState & ~SERVICE_STATE_ALL) != 0) return ERROR_INVALID_PARAMETER;

  Graph graph = currentGraph();
  const std::u16string self = foldedName(impl_->name);
  std::set<std::u16string> seen{self};
  std::vector<const scm::ServiceRecord*> all;
  collect(graph, self, seen, all);

  std::vector<const scm::ServiceRecord*> chosen;
  for (const auto* record : all) {
    const bool stopped = record->status.dwCurrentState == SERVICE_STOPPED;
    if ((stopped && (serviceState & SERVICE_INACTIVE)) || (!stopped && (serviceState & SERVICE_ACTIVE)))
      chosen.push_back(record);
  }

  // The layout is every EnumServiceStatus first, then each name and display name with its
  // terminator. Example with 4-byte wchar_t: one service "ab" shown as "Ab" needs
  // sizeof(EnumServiceStatus) + (3 + 3) * 4 bytes.
  std::size_t needed = chosen.size() * sizeof(EnumServiceStatus);
  for (const auto* record : chosen)
    needed += (record->config.serviceName.size() + 1 + record->config.displayName.size() + 1) *
              sizeof(wchar_t);
  // When the buffer is too small, or null with something to return, only bytesNeeded is set and
  // nothing is written. With no match, needed is 0, and even a null buffer succeeds with zero
  // services.
  if (needed > bufferSize || (needed > 0 && buffer == nullptr)) {
    bytesNeeded = static_cast<DWORD>(needed);
    return ERROR_MORE_DATA;
  }

  // The strings start right after the last struct.
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<unsigned char*>(buffer) +
                                          chosen.size() * sizeof(EnumServiceStatus));
  // place copies the terminator too and returns where the copy began, so the struct's pointers
  // point into the caller's buffer.
  auto place = [&text](const std::wstring& value) {
    wchar_t* start = text;
    std::memcpy(text, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
    text += value.size() + 1;
    return start;
  };
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    buffer[i].lpServiceName = place(chosen[i]->config.serviceName);
    buffer[i].lpDisplayName = place(chosen[i]->config.displayName);
    buffer[i].status = scm::statusOf(*chosen[i]);
  }
  servicesReturned = static_cast<DWORD>(chosen.size());
  return ERROR_SUCCESS;
}

}  // namespace os

/*
 * Looks up the WWAN device configuration ID in the SAR antenna folder's mapping table and writes
 * it to the driver key. A missing table still leads to a write, of an empty ID.
 */
#include "imagematch/checks/init_parameter.h"

#include <string>

#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/tables/table_names.h"
#include "imagematch/tables/wwan_device_id_table.h"

namespace imagematch {

int initParameter(const PathSet& paths) {
  logDetail("InitParameter enter.");
  const std::string table = paths.sarAntFolder() + kWwanMappingTableName;
  std::string id;
  if (!pathExists(table))
    logError("WwanDeviceIdImageMappingTable.xml not exist.");
  else
    getWwanDeviceConfigID(table, id);
  // Any nonzero write status counts as failure, and the function returns 0 before the done line.
  if (SetRegKeyValueEx(kDriverKey, kWwanConfigIdValue, id) != 0) return 0;
  logDetail("InitParameter done.");
  return 1;
}

}  // namespace imagematch

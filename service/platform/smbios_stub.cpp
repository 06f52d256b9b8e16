// LOCAL STUB until the SMBIOS reader lands; deleted before the final commit.
#include <cstring>

#include "service/platform/smbios.h"

std::string SMBIOS::m_strWWANConfigID;

bool SMBIOS::SetWwanConfigID(char* buffer, std::size_t bufferSize) {
  std::memset(buffer, 0, bufferSize);
  return false;
}

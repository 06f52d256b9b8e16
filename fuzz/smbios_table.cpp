// The SMBIOS walk and the WWAN configuration decode on arbitrary raw tables: any declared
// length, structure lengths under four or past the end, string sets that never end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/platform/smbios.h"
#include "service/platform/smbios_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> raw(data, data + size);
  for (std::uint8_t type : {std::uint8_t{133}, std::uint8_t{0}, std::uint8_t{127}}) {
    const smbios::Structure found = smbios::findStructure(raw, type, 44);
    if (found.data != nullptr && type == 133) (void)SMBIOS::ProcWWANConfigIDType(found.data, found.length);
  }
  return 0;
}

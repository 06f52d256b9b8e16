// The NVM record and vendor payload decoders on arbitrary answers: a record shorter than its
// header and Data_len, a package record with any bytes in its texts, any list count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/fw_update_info.h"
#include "common/modem_records.h"
#include "service/modem/nvm_commands.h"

namespace rec = modem_records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rec::NvmRecord record;
  if (rec::decodeNvmRecord(data, size, record) == rec::NvmDecode::Ok) {
    (void)modem::bootSignatureOf(record.data.data(), record.dataLength);
    if (record.data.size() >= rec::kFwPackageInfoBytes) {
      FwUpdateInfo info{};
      modem::applyFwPackageInfo(record.data.data(), info);
      for (const char* text : {info.AP, info.Modem, info.OEM_OTA, info.OP_OTA, info.SarAnt})
        for (std::size_t i = 0; text[i] != '\0'; ++i) {
        }
      (void)rec::packageText(record.data.data() + rec::kOffSarAnt);
    }
  }
  std::vector<rec::DualIpcEntry> entries;
  (void)rec::decodePcieOnlyList(data, size, entries);
  std::uint32_t a = 0, b = 0;
  (void)rec::decodeU32(data, size, a);
  (void)rec::decodeU32Pair(data, size, a, b);
  (void)rec::decodeNvmReadRequest(data, size, a, b);
  return 0;
}

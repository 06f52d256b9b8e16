/*
 * Decides which eSIM restriction value the modem should carry for a SIM slot. It rejects bad slots
 * and unknown current values and leaves a globally disabled modem alone. It then takes the SKU
 * from the table's registry path, or else the caller's, and asks getEsimDisableType for the value.
 * It answers kEsimUnchanged whenever nothing needs setting.
 */
#include "imagematch/esim/esim_disable_check.h"

#include <string>

#include "imagematch/esim/esim_table.h"
#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/tables/table_names.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

// Longer SKUs are cut to this many characters before the lookup.
constexpr std::size_t kSkuMaxLength = 511;

}  // namespace

std::uint32_t esimDisableCheckIn(const PathSet& paths, const char* systemSkuText, const char* mccmncText,
                                 std::uint32_t currentValue, std::uint32_t simSlot) {
  const std::string systemSku = textOf(systemSkuText);
  const std::string mccmnc = textOf(mccmncText);
  logDetail("esimDisableCheck enter.");
  logDetail("Esim parameters:%lu,Sim type=%d", static_cast<unsigned long>(currentValue), static_cast<int>(simSlot));
  logDetail("%s", systemSku.c_str());
  logDetail("%s", mccmnc.c_str());

  if (simSlot != 1 && simSlot != 2) {
    logError("Sim type erorr");
    return kEsimUnchanged;
  }
  if (currentValue == kEsimGlobalDisabled) {
    logDetail("Modem is global disabled,not need do nothing.");
    return kEsimUnchanged;
  }
  if (currentValue != kEsimNoRestriction && currentValue != kEsimImsiBlocked && currentValue != kEsimSkuBlocked) {
    logDetail("Esim parameters error.");
    return kEsimUnchanged;
  }
  const std::string table = paths.sarAntFolder() + kEsimTableName;
  if (!pathExists(table)) {
    logError("eSIMRegionRestrictTable not exist:");
    logError("%s", table.c_str());
    return kEsimUnchanged;
  }

  std::string sku;
  // The caller's SKU is only a fallback, used when the table gives none.
  if (!GeteSIMSystemSKU(table, sku)) sku = systemSku;
  if (sku.size() > kSkuMaxLength) sku.resize(kSkuMaxLength);

  std::uint32_t result = getEsimDisableType(table, sku, mccmnc);
  logDetail("Check result:%lu", static_cast<unsigned long>(result));
  // Example: a current value of 0x100 and a lookup result of 0x100 give 0xFFFFFFFF, because the
  // modem already carries that value.
  if (result == currentValue) {
    logDetail("Check result equal current esim disable NV,not need to set esim disable.");
    result = kEsimUnchanged;
  } else if (result == kEsimImsiBlocked && simSlot == 2) {
    logDetail("Sim2 can not set IMSI esim disable.");
    result = kEsimUnchanged;
  }
  logDetail("return result:%lu", static_cast<unsigned long>(result));
  logDetail("esimDisableCheck done.");
  return result;
}

}  // namespace imagematch

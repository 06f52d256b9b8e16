// ConditionCheck::CheckMutliIMSIFeatureEnable: the PC maker's switch for the multi-IMSI
// handling of the image-matching round.
#include <string>

#include "common/text_conversion.h"
#include "service/conditions/condition_check.h"
#include "service/registry/registry.h"
#include "service/worker/tracing.h"

namespace {
constexpr const char* kName = "ConditionCheck::CheckMutliIMSIFeatureEnable";
}

bool ConditionCheck::CheckMutliIMSIFeatureEnable() {
  WriteTraceLine("%s : %s++\n", kName, kName);
  std::wstring text;
  if (Registry::queryMulti_IMSI_Feature(text) == ERROR_SUCCESS) {
    WriteTraceLine("%s : %s:Multi_IMSI_Feature::%s \n", kName, kName, text::wideToUtf8(text).c_str());
    // Only the exact text switches it off; "1 " or "01" leave it on.
    if (text == L"1") return false;
  }
  WriteTraceLine("%s : %s--\n", kName, kName);
  return true;
}

// The update option: FwUpdate.ini [BASE_CONFIG] first, the driver key second, "auto" last.
#include <gtest/gtest.h>

#include "imagematch/selection/update_option.h"
#include "selection_fixture.h"
#include "tests/support/imagematch_harness.h"

namespace selection_test {
namespace {

using skerry::test::imagematch::setHklmString;

// Each case calls restart(), so an ini or registry value written for one case cannot reach the
// next.
TEST_F(SelectionTest, TheUpdateOptionComesFromTheIniThenTheRegistryThenAuto) {
  // The expected option is lowercase even where the source is not, e.g. "FORCE" from the registry
  // gives "force", while registryLine keeps the registry's own spelling; nullptr there means no
  // registry line is checked.
  struct Case {
    const char* label;
    const char* ini;       // whole FwUpdate.ini, nullptr: none
    const char* registry;  // FwUpdateOption in the driver key, nullptr: none
    const char* option;
    const char* registryLine;
  } cases[] = {
      {"ini wins", "[BASE_CONFIG]\nFwUpdateOption=No\n", "force", "no", nullptr},
      {"section and key ignore case, quotes dropped", "[base_config]\r\n fwupdateoption = \"Factory_Mode\" \r\n",
       nullptr, "factory_mode", nullptr},
      {"empty ini value: the registry", "[BASE_CONFIG]\nFwUpdateOption=\n", "FORCE", "force",
       "Register FwUpdateOption: FORCE"},
      {"key in another section: the registry", "[OTHER]\nFwUpdateOption=no\n", "no", "no", "Register FwUpdateOption: no"},
      {"commented key: auto", "[BASE_CONFIG]\n;FwUpdateOption=no\n", nullptr, "auto", nullptr},
      {"nothing: auto", nullptr, nullptr, "auto", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    if (c.ini) write("bin/FwUpdate.ini", c.ini);
    if (c.registry) setHklmString(kDriverKey, "FwUpdateOption", c.registry);

    EXPECT_EQ(imagematch::GetCfgFwUpdateOption(paths), c.option);

    // The done line carries the chosen option whatever its source, including the "auto" fallback.
    EXPECT_TRUE(logHas(std::string("[GetCfgFwUpdateOption] Get FwUpdateOption Configuration Done: ") + c.option));
    if (c.registryLine) {
      EXPECT_TRUE(logHas(c.registryLine));
    }
  }
}

// decide returns false with option "no" although fwMode is 2 and the staged package matches the
// record's subsystem, and no flash folder is created.
TEST_F(SelectionTest, OptionNoStopsTheFirmwareBranch) {
  skerry::test::imagematch::StandardPackage package;
  package.subsysId = kSubsys;
  stage(package.content());
  write("bin/FwUpdate.ini", "[BASE_CONFIG]\nFwUpdateOption=no\n");
  // The driver key's IMEI equals RecordFields' default IMEI, so the record and the registry agree.
  setHklmString(kDriverKey, "IMEINum", "860000000000001");
  RecordFields fields;
  fields.fwMode = 2;

  EXPECT_FALSE(decide(fields.record()));

  EXPECT_EQ(flashFiles(), std::nullopt);
  EXPECT_TRUE(logHas("No need update fw, skip to next step!"));
  EXPECT_TRUE(logHas("IsFwUpdateCheck return false."));
}

}  // namespace
}  // namespace selection_test

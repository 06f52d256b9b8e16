// The RAT setting applied to the simulated modem: corrected in the registry first, sent only
// when it is a known setting that the modem does not have yet.
#include <thread>

#include "service/registry/registry_keys.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/unit/service_modem/modem_fixture.h"

namespace skerry::test {
namespace {

namespace id = mbim::identity;

using RatConfiguration = ModemTest;

DWORD storedRat() {
  DWORD value = 0xDEADBEEF;
  Registry::queryRegistryDWORD(os::RegRoot::LocalMachine, regkey::kService, regvalue::kRatConfiguration, value);
  return value;
}

void storeRat(DWORD value) {
  ASSERT_EQ(Registry::setRegistryDWORD(os::RegRoot::LocalMachine, regkey::kService, regvalue::kRatConfiguration,
                                       value, true, true),
            ERROR_SUCCESS);
}

TEST_F(RatConfiguration, TwoIsCorrectedToSixInTheRegistryAndTheModem) {
  storeRat(2);
  modem.clearCommands();
  SkerrySvcWork::CheckRatConfigurationProcess();
  EXPECT_EQ(storedRat(), 6u);
  const auto sent = received(id::kServiceEsimRat);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, mbim::CommandType::Query);
  EXPECT_EQ(sent[1].type, mbim::CommandType::Set);
  EXPECT_EQ(model->state().ratConfiguration, 6u);
  // Applied once: the next check finds the modem right and only asks.
  modem.clearCommands();
  SkerrySvcWork::CheckRatConfigurationProcess();
  const auto again = received(id::kServiceEsimRat);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].type, mbim::CommandType::Query);
}

// The main thread and the RAT watcher may check at the same moment: one after the other, so the
// setting is sent once.
TEST_F(RatConfiguration, TwoCallersAtOnceSendTheSettingOnce) {
  storeRat(6);
  modem.clearCommands();
  std::thread watcher([] { SkerrySvcWork::CheckRatConfigurationProcess(); });
  SkerrySvcWork::CheckRatConfigurationProcess();
  watcher.join();
  int sets = 0;
  for (const auto& command : received(id::kServiceEsimRat))
    if (command.type == mbim::CommandType::Set) ++sets;
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(model->state().ratConfiguration, 6u);
}

TEST_F(RatConfiguration, MissingOr255SendsNothing) {
  modem.clearCommands();
  SkerrySvcWork::CheckRatConfigurationProcess();
  storeRat(255);
  SkerrySvcWork::CheckRatConfigurationProcess();
  EXPECT_TRUE(received(id::kServiceEsimRat).empty());
}

TEST_F(RatConfiguration, AnUnknownValueIsLeftAloneAndNothingSent) {
  storeRat(16);
  modem.clearCommands();
  SkerrySvcWork::CheckRatConfigurationProcess();
  EXPECT_EQ(storedRat(), 16u);
  EXPECT_TRUE(received(id::kServiceEsimRat).empty());
}

}  // namespace
}  // namespace skerry::test

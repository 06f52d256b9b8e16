// NVM synchronisation polling against the simulated modem, on a scaled clock: a settled status
// at start, a flash followed by 0, 1, 3 and then 2, a modem that reports 2 once and then 0,
// the rounds of a short time-out, a missing modem, one run at a time, and the worker's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/thread.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/registry/registry.h"
#include "tests/unit/service_modem/modem_fixture.h"

namespace skerry::test {
namespace {

namespace id = mbim::identity;
namespace rec = modem_records;

// Tests of the polling run against the simulated modem. Most tests call pollingNvmSyncStatusThread
// directly and block until it returns.
class NvmSyncPolling : public ModemTest {
 protected:
  // The stop flag and the condition event are reset after the base set-up. A stop requested by an
  // earlier test therefore cannot cut a run short, and syncFinished sees only this test's signal.
  void SetUp() override {
    ModemTest::SetUp();
    resetNvmSyncPollingStop();
    SkerrySvcWork::getInstance()->resetConditionEvent();
  }

  // Counts only NVM queries whose payload equals the read request built from 2247 and 1. Sets and
  // other reads are skipped, so the count equals the polling rounds that reached the modem.
  std::size_t syncQueries() const {
    std::size_t n = 0;
    for (const sim::ReceivedCommand& c : received(id::kServiceNvm))
      if (c.type == mbim::CommandType::Query && c.payload == rec::encodeNvmReadRequest(2247, 1)) ++n;
    return n;
  }

  // Waits on the finish event with a zero time-out, so it never blocks and is true only if the run
  // has already signalled it.
  static bool syncFinished() {
    const auto events = SkerrySvcWork::getInstance()->conditionEvents();
    return events[NVM_SYNC_FINISH_EVENT_TRIGGER].wait(0) == WAIT_OBJECT_0;
  }
};

TEST_F(NvmSyncPolling, SettledStatusAtStartQueriesNothing) {
  // A stored value of 2 counts as settled: the run traces entry, time-out and exit but sends no
  // query. The 5000 ms bound is traced as 5 s.
  ASSERT_EQ(Registry::setRegistryNvmCheck(2), ERROR_SUCCESS);
  modem.clearCommands();
  TraceCapture capture;
  pollingNvmSyncStatusThread(5000);
  EXPECT_EQ(syncQueries(), 0u);
  settle(capture);
  EXPECT_TRUE(capture.contains("SkerrySvcWork::pollingNvmSyncStatusThread : ++\n"));
  EXPECT_TRUE(capture.contains("SkerrySvcWork::pollingNvmSyncStatusThread :  Timeout: 5(s)\n"));
  EXPECT_TRUE(capture.contains("SkerrySvcWork::pollingNvmSyncStatusThread : --\n"));
  EXPECT_EQ(g_NvmSyncStatus.load(), 2);
}

TEST_F(NvmSyncPolling, AfterAFlashWaitsForTwoConfirmedReports) {
  ASSERT_EQ(Registry::setRegistryNvmCheck(1), ERROR_SUCCESS);
  // Three unsettled answers (0, 1, 3) come before the modem reaches 2.
  model->update([](sim::vendor::VendorState& s) { s.pendingBootSignatures = {0, 1, 3}; });
  modem.clearCommands();
  pollingNvmSyncStatusThread(30000);
  EXPECT_EQ(g_NvmSyncStatus.load(), 2);
  EXPECT_EQ(Registry::queryRegistryNvmCheck(), 2u);
  EXPECT_TRUE(syncFinished());
  // 0, 1, 3, then 2 twice, then once more after the set.
  EXPECT_EQ(syncQueries(), 6u);
  // Scans every NVM command for a set of the same record to 1 sent during the run.
  bool setOne = false;
  for (const sim::ReceivedCommand& c : received(id::kServiceNvm))
    if (c.type == mbim::CommandType::Set && c.payload == rec::encodeNvmRecord(2247, 1, rec::encodeU32(1))) setOne = true;
  EXPECT_TRUE(setOne);
}

TEST_F(NvmSyncPolling, ASingleReportOfTwoIsNotEnough) {
  ASSERT_EQ(Registry::setRegistryNvmCheck(1), ERROR_SUCCESS);
  // One answer of 2 followed by 0 for the rest of the 3000 ms leaves the status, the registry
  // value and the finish event unchanged.
  model->update([](sim::vendor::VendorState& s) {
    s.pendingBootSignatures = {2};
    s.bootSignature = 0;
  });
  pollingNvmSyncStatusThread(3000);
  EXPECT_EQ(g_NvmSyncStatus.load(), 1);
  EXPECT_EQ(Registry::queryRegistryNvmCheck(), 1u);
  EXPECT_FALSE(syncFinished());
}

TEST_F(NvmSyncPolling, HalfASecondIsOneRound) {
  ASSERT_EQ(Registry::setRegistryNvmCheck(1), ERROR_SUCCESS);
  // With the modem stuck at 0, a 500 ms bound allows a single query, and its time-out is traced as
  // 1 s.
  model->update([](sim::vendor::VendorState& s) { s.bootSignature = 0; });
  modem.clearCommands();
  TraceCapture capture;
  pollingNvmSyncStatusThread(500);
  EXPECT_EQ(syncQueries(), 1u);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::pollingNvmSyncStatusThread :  Timeout: 1(s)\n"));
}

TEST_F(NvmSyncPolling, WithoutModemAndNetAdapterStopsAtOnce) {
  ASSERT_EQ(Registry::setRegistryNvmCheck(1), ERROR_SUCCESS);
  modem.dropInterface();
  TraceCapture capture;
  pollingNvmSyncStatusThread(30000);
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::pollingNvmSyncStatusThread :  NetAdapter driver is not available. Stop pollingNvmSyncStatus\n"));
  EXPECT_EQ(g_NvmSyncStatus.load(), 1);
}

TEST_F(NvmSyncPolling, OneRunAtATimeAndStopEndsIt) {
  ASSERT_EQ(Registry::setRegistryNvmCheck(1), ERROR_SUCCESS);
  model->update([](sim::vendor::VendorState& s) { s.bootSignature = 0; });
  TraceCapture capture;
  os::Thread first;
  ASSERT_EQ(os::Thread::start([] { pollingNvmSyncStatusThread(600000); }, first), ERROR_SUCCESS);
  // Waiting for the entry trace ensures the first run is active before the second call.
  ASSERT_TRUE(capture.waitFor("SkerrySvcWork::pollingNvmSyncStatusThread : ++\n"));
  ASSERT_TRUE(nvmSyncPollingActive());
  pollingNvmSyncStatusThread(600000);  // returns at once: the first run is active
  stopNvmSyncPolling();
  EXPECT_EQ(first.join(60000), WAIT_OBJECT_0);
  EXPECT_FALSE(nvmSyncPollingActive());
  settle(capture);
  // Exactly one entry trace shows the second call returned without entering.
  std::size_t entries = 0;
  for (const std::string& line : capture.lines())
    if (line == "SkerrySvcWork::pollingNvmSyncStatusThread : ++\n") ++entries;
  EXPECT_EQ(entries, 1u);
  resetNvmSyncPollingStop();
}

TEST_F(NvmSyncPolling, ArrivalStartsARunOnItsOwnThread) {
  ASSERT_EQ(Registry::setRegistryNvmCheck(2), ERROR_SUCCESS);
  TraceCapture capture;
  SkerrySvcWork::getInstance()->startPollingNvmSyncStatus();
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::pollingNvmSyncStatusThread :  Timeout: 30(s)\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::pollingNvmSyncStatusThread : --\n"));
  // Waits up to 100 × 100 ms for the background run to end, so it cannot overlap the next test.
  for (int i = 0; i < 100 && nvmSyncPollingActive(); ++i) os::sleepMs(100);
}

}  // namespace
}  // namespace skerry::test

#pragma once
// The modem commands' tests against the simulated modem started in this process: a machine
// root, a scaled clock, the worker's events, the simulator with its vendor services, and the
// service's modem layer connected to it through the host backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/modem_records.h"
#include "os/clock.h"
#include "os/mbim/device_identity.h"
#include "os/mbn.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/registry/registry.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"
#include "sim/modem_simulator.h"
#include "sim/vendor/vendor_model.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {

inline mbim::Uuid serviceUuid(const char* text) { return mbim::uuidFromText(text); }

class ModemTest : public testing::Test {
 protected:
  void SetUp() override {
    SkerrySvcWork::getInstance()->initGlobalEvents();
    CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info = CFileIo::initialFwUpdateInfo(); });
    // Settled NVM: the polling run an interface arrival starts ends at once and sends nothing.
    ASSERT_EQ(Registry::setRegistryNvmCheck(2), ERROR_SUCCESS);
    sim::vendor::installVendorServices(modem, model);
    ASSERT_EQ(modem.start(initialState()), ERROR_SUCCESS);
    ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
    ASSERT_EQ(CheckMbimInterfaceConnected(), 1);
    ASSERT_TRUE(waitNvmSyncPollingIdle(60000));
  }

  void TearDown() override {
    stopNvmSyncPolling();
    EXPECT_TRUE(waitNvmSyncPollingIdle(60000));
    DeInitRegisterMBIMInterface();
    EXPECT_TRUE(waitNvmSyncPollingIdle(60000));  // a removal may still have started one
    resetNvmSyncPollingStop();
    os::mbn::shutdownPlatformBackend();
    modem.stop();
    SkerrySvcWork::getInstance()->deinitGlobalEvents();
  }

  virtual sim::ModemState initialState() { return sim::ModemState::defaults(); }

  // Commands of one device service the modem received since the last clearCommands().
  std::vector<sim::ReceivedCommand> received(const char* service) const {
    std::vector<sim::ReceivedCommand> out;
    for (const sim::ReceivedCommand& c : modem.commands())
      if (c.service == serviceUuid(service)) out.push_back(c);
    return out;
  }

  // Replaces the NVM record read with a handler answering `payload` for every record.
  void answerNvmWith(modem_records::Bytes payload) {
    modem.deviceServices().onQuery(serviceUuid(mbim::identity::kServiceNvm), mbim::identity::kCidNvmRecord,
                                   [payload](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                     return sim::ServiceReply{mbim::status::kSuccess, payload};
                                   });
  }

  // Waits until every line traced so far has reached the capture.
  static void settle(const TraceCapture& capture) {
    WriteTraceLine("ModemTest : settled\n");
    EXPECT_TRUE(capture.waitFor("ModemTest : settled\n"));
  }

  TempMachineRoot machine;
  ScaledClock clock{0.1};
  std::shared_ptr<sim::vendor::VendorModel> model = std::make_shared<sim::vendor::VendorModel>();
  sim::ModemSimulator modem;
};

}  // namespace skerry::test

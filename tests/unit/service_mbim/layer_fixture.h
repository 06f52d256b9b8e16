#pragma once
// What the modem layer's tests share: a machine root with the modem's net adapter, a scaled
// clock, the worker's events, and the layer torn down after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/device.h"
#include "os/mbim/device_identity.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/registry/registry.h"
#include "service/worker/tracing.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {

inline const std::wstring kFakeInterfaceId = L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}";
inline const std::wstring kRebootService = L"{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}";
inline const std::wstring kAtService = L"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline const std::wstring kCxpService = L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}";
inline const std::wstring kNvmService = L"{4ADA4962-B988-46C3-87A7-97F20F994ABB}";

inline std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The modem's WWAN net adapter interface, present.
inline void addModemNetAdapter(unsigned instance = 0) {
  os::DeviceInterface adapter;
  ASSERT_TRUE(os::parseGuid(std::wstring(mbim::identity::kWwanNetAdapterClassText), adapter.classGuid));
  adapter.path = mbim::identity::netAdapterPath(mbim::identity::kDefaultSubsystem, instance);
  adapter.instanceId = mbim::identity::modemInstanceId(mbim::identity::kDefaultSubsystem, instance);
  ASSERT_EQ(os::addDeviceInterface(adapter), ERROR_SUCCESS);
}

// Whether an auto-reset event is signalled now (consumes it).
inline bool signalled(const os::Event& event) { return event && event.wait(0) == WAIT_OBJECT_0; }
// For events set on a callback thread: the trace line that announces a set comes just before
// the set itself.
inline bool becomesSignalled(const os::Event& event) {
  return event && event.wait(5000) == WAIT_OBJECT_0;
}

// Lines of the capture that begin with `prefix`.
inline std::vector<std::string> linesStartingWith(const TraceCapture& capture, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : capture.lines())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Waits until every line traced so far has reached the capture (lines arrive in order).
inline void settle(const TraceCapture& capture) {
  WriteTraceLine("LayerTest : settled\n");
  EXPECT_TRUE(capture.waitFor("LayerTest : settled\n"));
}

class LayerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test is a fresh process: the last test's teardown does not carry over.
    g_bMbimTornDown.store(false);
    SkerrySvcWork::getInstance()->initGlobalEvents();
    // Settled NVM: the polling run an interface arrival starts ends without modem traffic.
    ASSERT_EQ(Registry::setRegistryNvmCheck(2), ERROR_SUCCESS);
  }
  void TearDown() override {
    DeInitRegisterMBIMInterface();
    // An arrival starts an NVM polling run on its own thread: end it before the next test.
    stopNvmSyncPolling();
    EXPECT_TRUE(waitNvmSyncPollingIdle(60000));
    resetNvmSyncPollingStop();
    SkerrySvcWork::getInstance()->deinitGlobalEvents();
  }

  TempMachineRoot machine;
  // Documented waits of seconds take a tenth: short, yet long enough for a loaded machine
  // under the sanitizers to answer within a 3000 ms time-out.
  ScaledClock clock{0.1};
};

}  // namespace skerry::test

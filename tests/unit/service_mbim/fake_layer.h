#pragma once
// The layer over the test double of the Mobile Broadband backend.
#include <memory>

#include "service/mbim/mbim_exports.h"
#include "service/mbim/modem_information.h"
#include "service/worker/process_flags.h"
#include "tests/support/mbn_fake.h"
#include "tests/unit/service_mbim/layer_fixture.h"

namespace skerry::test {

class MbimLayerFake : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    g_registerState.store(0);
    g_ReadyState.store(0);
    g_bQueryingOemDll.store(false);
    g_bHpueCorrectionNeeded.store(false);
    g_bHpuePrepared.store(false);
    fake = FakeMbn::install();
  }
  void TearDown() override {
    LayerTest::TearDown();
    fake->uninstall();
  }

  // Starts the layer and connects it through the connection check.
  void connect() {
    addModemNetAdapter();
    ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
    ASSERT_EQ(CheckMbimInterfaceConnected(), 1);
    fake->drain();
  }

  std::shared_ptr<FakeMbn> fake;
};

}  // namespace skerry::test

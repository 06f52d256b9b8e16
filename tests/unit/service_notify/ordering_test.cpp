// NotifyUi keeps the order of its messages and starts the app once, even when the app's
// start outlives a caller's one-second bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/notify/notify_ui.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

using skerry::test::eventually;
using skerry::test::NotifyFixture;
using skerry::test::TraceCapture;

class Ordering : public NotifyFixture {};

TEST_F(Ordering, TenMessagesToAnAppNotYetRunningArriveInOrderAndStartOneApp) {
  skerry::test::ScaledClock clock(1.0);  // the app's real start-up must fit the documented waits
  // The app's pipe comes a little after the first caller's 1000 ms bound, well inside the
  // sender's ten checks for it.
  std::vector<std::string> environment = appEnvironment();
  environment.push_back("NOTIFY_FAKE_PIPE_DELAY_MS=1250");
  logOn(environment);
  allowUi(true, true);
  TraceCapture capture;

  std::vector<std::string> expected{"args "};
  for (int i = 0; i < 10; ++i) {
    const std::string message = std::to_string(i * 10) + "% complete";
    NotifyUi(std::wstring(message.begin(), message.end()));
    expected.push_back(message);
  }
  EXPECT_TRUE(eventually([&] { return readLines(recordPath()).size() >= expected.size(); }, 30000));
  EXPECT_EQ(readLines(recordPath()), expected);
  EXPECT_EQ(appProcesses().size(), 1u);
  EXPECT_FALSE(capture.contains("SkerrySvcWork::sendMessageToUIThread : WaitNamedPipeW is FALSE\n"));
}

}  // namespace

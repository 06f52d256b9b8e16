#pragma once
// The service side as the app meets it: "WWAN Skerry Service" in the test's SCM stand-in,
// run by the notifier_fake_service program (a real process of the machine root).
#include <cstdint>
#include <string>
#include <vector>

#include "os/service.h"
#include "tests/support/machine_root.h"

namespace notifier::test {

class FakeService {
 public:
  struct Options {
    bool echo = false;        // answer every message with "echo"
    bool servicePipe = true;  // create "\\.\pipe\SkerryServicePipe"
    std::vector<std::wstring> messages;  // send(i) writes messages[i] to the app's pipe
  };
  FakeService(const skerry::test::TempMachineRoot& machine, const Options& options);
  ~FakeService();  // stops it (ends its process when it does not stop)

  bool running() const { return running_; }
  std::uint32_t processId() const;
  // Has the service write messages[index] to the app's pipe; the Win32 code of its write.
  DWORD send(std::size_t index) const;
  // What the service received on its pipe, one line each.
  std::vector<std::string> received() const;
  // Polls (bounded) until the service received `message`.
  bool waitForReceived(const std::string& message) const;

 private:
  std::string recordPath_;
  std::string logFolder_;
  os::ServiceManager manager_;
  os::Service service_;
  bool running_ = false;
};

}  // namespace notifier::test

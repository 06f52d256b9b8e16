#pragma once
// For tests that run the library's internals in the test process: the library's log opened
// at a file of the test's own machine root, closed again at the end of the test.
#include <string>

#include "imagematch/log/lib_log.h"
#include "tests/support/machine_root.h"

namespace imagematch_test {

class InProcessLog {
 public:
  explicit InProcessLog(const skerry::test::TempMachineRoot& machine)
      : host_(machine.hostPath("drive_c/imagematch-test/ImageMatchLib.log")) {
    imagematch::libLog().open("C:\\imagematch-test\\ImageMatchLib.log");
  }
  ~InProcessLog() { imagematch::libLog().close(); }
  InProcessLog(const InProcessLog&) = delete;
  InProcessLog& operator=(const InProcessLog&) = delete;

  std::string text() const { return skerry::test::readTextFile(host_); }

 private:
  std::string host_;
};

}  // namespace imagematch_test

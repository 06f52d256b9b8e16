#pragma once
// A machine root with an open service manager, services built by code, and the small test
// service program (tests/programs/skerry_test_service.cpp) as their binary. At the end every
// service the test named that still has a process is ended, and the services' logs must hold
// no sanitizer report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/service.h"
#include "tests/support/machine_root.h"

namespace skerry::test {

class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture();
  ~ServiceFixture() override;

  // The test service's command line: its quoted path, "--record <file>" and the options.
  std::wstring serviceCommandLine(const std::vector<std::wstring>& options = {}) const;
  // The record file of the test service (what it saw, one line each).
  std::string recordPath() const { return machine_.hostPath("service-record.txt"); }
  std::vector<std::string> recordLines() const;

  // Creates a demand-start own-process service; fails the test when creation fails.
  os::Service create(const std::wstring& name, const std::wstring& binaryPath,
                     const std::vector<std::wstring>& dependencies = {});
  os::Service open(const std::wstring& name, DWORD access = os::SERVICE_ALL_ACCESS);
  // A service made some other way (by the tool) whose process the fixture is to end.
  void track(const std::wstring& name) { tracked_.push_back(name); }

  // Polls the status until the state is reached (a bounded fail-safe wait; false if not).
  bool waitForState(const os::Service& service, DWORD state);
  // Polls the record file until a line equal to `line` appears.
  bool waitForRecordLine(const std::string& line);

  TempMachineRoot machine_;
  os::ServiceManager manager_;

 private:
  std::vector<std::wstring> tracked_;
};

// The text split at line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace skerry::test

#pragma once
// The whole product on one machine root: the real service installed under the SCM stand-in,
// the real image-matching library beside it (or not), the simulated modem with its vendor
// model in this process and its control pipe served, so `skerry-modem-sim ctl` drives it as a
// person would. Packages are built by the test support and delivered with `skerry-machine`.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/process_output.h"
#include "sim/control.h"
#include "sim/vendor/vendor_model.h"
#include "tests/support/machine_root.h"
#include "tests/support/package_builder.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/sim_modem.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd();
  ~EndToEnd() override;

  // Installs the service (with or without the library) and waits for its main thread and for
  // its MBIM session with the modem.
  void installAndStart(bool withLibrary = true);
  // Stops and removes the service.
  void uninstall();

  // The standard package with these versions, written to a file outside the install.
  std::string buildPackage(const std::string& version);
  // `skerry-machine deliver firmware FILE` once the service's watcher waits; checks the copy
  // and that the watcher woke the main thread.
  void deliverFirmware(const std::string& hostPackage);
  // The modem's package record carries these versions (AP.<v>, MD.<v>, OEM.<v>, OP.<v>), set
  // through `skerry-modem-sim ctl package`.
  void modemCarries(const std::string& version);
  // Runs `skerry-modem-sim ctl ARGS...`; the captured output.
  os::ProcessOutput simCtl(const std::vector<std::string>& args);

  // Waits (real time: the service's round runs its documented waits scaled, but processes
  // start and the modem answers in real time) for the exact line / a line starting with
  // `prefix` / a condition.
  // All waits of one case share a budget (kCaseBudget), so a case whose lines never come
  // fails well inside the test time-out and its service is still ended by the fixture.
  bool waitForLine(const std::string& line, std::chrono::seconds realLimit = std::chrono::seconds(20));
  bool waitForLineStarting(const std::string& prefix, std::chrono::seconds realLimit = std::chrono::seconds(20));
  bool waitUntil(const std::function<bool()>& done, std::chrono::seconds realLimit = std::chrono::seconds(20));
  bool traced(const std::string& line) const;

  // Files below the install root's flash folder; nothing when it is absent.
  std::optional<std::vector<std::string>> flashDataFiles() const;
  std::string installRootHost() const;
  std::string serviceLog() const;

  static constexpr std::chrono::seconds kCaseBudget{75};
  std::chrono::steady_clock::time_point waitEnd(std::chrono::seconds realLimit) const;
  const std::chrono::steady_clock::time_point budgetEnd_ = std::chrono::steady_clock::now() + kCaseBudget;

  TempMachineRoot machine_;
  ScaledClock clock_{0.02};
  std::shared_ptr<sim::vendor::VendorModel> vendor_ = std::make_shared<sim::vendor::VendorModel>();
  SimulatedModem modem_;
  sim::ControlServer control_;
  std::optional<TempInstall> install_;
  TraceCapture trace_;
};

// Registry helpers (HKEY_LOCAL_MACHINE).
void putDword(const wchar_t* subKey, const wchar_t* name, DWORD value);
void putText(const wchar_t* subKey, const wchar_t* name, const std::wstring& value);
std::optional<DWORD> readDword(const wchar_t* subKey, const wchar_t* name);

}  // namespace skerry::test

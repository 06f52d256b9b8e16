#pragma once
// Image-matching rounds in a temporary install of their own. The service loads the library
// from its program's folder and works below its install root, both fixed for a process by
// where it runs; so each round test copies this test program into a fresh install in a fresh
// machine root and runs its body there as a child process:
//
//   ROUND_TEST(Name) { ...body... }
//
// defines BridgeRound.Name (the parent, run by CTest) and RoundInInstall.Name (the body, which
// skips itself unless a parent started it). The fixture puts the scriptable fake library
// (tests/programs/fake_imagematch) beside the program and gives access to its script and its
// call log; the simulated modem is started on request.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/fw_update_info.h"
#include "common/win32_types.h"
#include "sim/modem_simulator.h"
#include "sim/modem_state.h"
#include "sim/vendor/vendor_model.h"
#include "tests/support/scaled_clock.h"

namespace skerry::test {

// Parent side: a machine root, an install holding this program, the child run; expects it to
// pass. `childTest` is the child's gtest filter; the round tests' one is
// "RoundInInstall.<testName>".
void runInFreshInstall(const std::string& childTest);
void runRoundInFreshInstall(const char* testName);

// Writes a DWORD below HKLM, creating the key.
void setRegistryDword(const wchar_t* key, const wchar_t* name, DWORD value);

// One call the fake library logged: the export's name (or "load" / "unload") and its fields.
struct LibraryCall {
  std::string name;
  std::map<std::string, std::string> fields;
  std::string field(const std::string& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
  }
};

class RoundInInstall : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts the named build of the fake library beside the program ("fake_imagematch" or one of
  // its variants); removeLibrary() takes it away.
  static void installLibrary(const std::string& target);
  static void removeLibrary();
  // Replaces the fake's script.
  static void writeScript(const std::string& text);
  // Every call logged so far; clearCalls() starts the log afresh.
  static std::vector<LibraryCall> calls();
  static std::vector<LibraryCall> calls(const std::string& name);
  static void clearCalls();

  // Sets the modes of the next round in the process-wide record.
  static void setModes(int fwMode, int sarMode);
  static FwUpdateInfo record();

  // Starts the simulated modem and connects the service's modem layer to it.
  void startModem(const sim::ModemState& state = sim::ModemState::defaults());
  sim::ModemSimulator& modem() { return modem_; }
  std::shared_ptr<sim::vendor::VendorModel> model() { return model_; }

  // Host path of a file below the install root, given as "Firmware\\FwPackage.flz".
  static std::string installHost(const std::string& relative);

 private:
  std::unique_ptr<ScaledClock> clock_;
  std::shared_ptr<sim::vendor::VendorModel> model_ = std::make_shared<sim::vendor::VendorModel>();
  sim::ModemSimulator modem_;
  bool modemStarted_ = false;
  bool inside_ = false;
};

}  // namespace skerry::test

// The same for a fixture derived from RoundInInstall: Parent.Name starts Fixture.Name.
#define INSTALLED_TEST(Parent, Fixture, Name)                                                 \
  TEST(Parent, Name) { ::skerry::test::runInFreshInstall(#Fixture "." #Name); }             \
  TEST_F(Fixture, Name)

#define ROUND_TEST(Name) INSTALLED_TEST(BridgeRound, RoundInInstall, Name)

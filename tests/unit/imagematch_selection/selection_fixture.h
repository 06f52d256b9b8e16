#pragma once
// What the flash-decision tests share: an install under a fresh machine root, the library's
// log at the install's program folder, the per-load state as a fresh load has it, and readers
// of what a decision leaves behind (flash folder files, scatter flags, registry values, log).
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/fw_update_info.h"
#include "imagematch/paths/path_set.h"
#include "tests/support/machine_root.h"
#include "tests/support/package_builder.h"

namespace selection_test {

inline constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";
inline constexpr const char* kServiceKey = "SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";
inline constexpr const char* kBiosKey = "HARDWARE\\DESCRIPTION\\System\\BIOS";
inline constexpr const char* kSubsys = "0A1B2C3D";

// A record whose modes are -1 and every other field zero or empty.
FwUpdateInfo emptyRecord();
template <std::size_t N>
void setText(char (&field)[N], const std::string& value) {
  ASSERT_LT(value.size(), N);
  std::fill(field, field + N, '\0');
  std::copy(value.begin(), value.end(), field);
}

// A record for the standard package: IMEI, subsystem, SIM and the modem's versions.
struct RecordFields {
  std::int32_t fwMode = -1;
  std::int32_t sarAntMode = -1;
  std::string imei = "860000000000001";
  std::string subsys = kSubsys;
  std::string mcc = "460";
  std::string mnc = "01";
  std::string ap = "AP.0.9";
  std::string modem = "MD.0.9";
  std::string oem = "OEM.0.9";
  std::string op = "OP.0.9";
  std::int32_t autoMode = 1;
  FwUpdateInfo record() const;
};

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest();
  ~SelectionTest() override;

  // A fresh machine root and load state, for the next case of a table.
  void restart();

  std::unique_ptr<skerry::test::TempMachineRoot> machineRoot;
  imagematch::PathSet paths;

  // Host path of a file below the install root ("FwSwitchBin/FlashData/x").
  std::string host(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content) const;
  bool exists(const std::string& relative) const;

  // The package's files written straight into a folder below the install root, as an unpack
  // would leave them ("FwSwitchBin/FirmwareData").
  void stage(const skerry::test::imagematch::FwPackageContent& content,
             const std::string& folder = "FwSwitchBin/FirmwareData") const;
  void writeFwPackage(const skerry::test::imagematch::FwPackage& package) const;

  // The modem's PCI device with this subsystem.
  void addModemDevice(const std::string& subsys) const;
  // Somebody logged on at the console (as root, who may run the tool stubs).
  void logOnConsoleUser() const;

  bool decide(const FwUpdateInfo& record, const int* flag = nullptr) const;

  // Files below the flash folder ("download_agent/da.bin"); nothing when the folder is absent.
  std::optional<std::set<std::string>> flashFiles() const;
  // Partition name -> is_download of the flash folder's "scatter.xml" ("<none>" when absent).
  std::map<std::string, std::string> scatterFlags() const;
  std::string log() const;
  bool logHas(const std::string& piece) const;
  bool errorLogged(const std::string& piece) const;
};

// The flash folder's files for the standard package's images.
std::set<std::string> withAssembly(std::set<std::string> images);

}  // namespace selection_test

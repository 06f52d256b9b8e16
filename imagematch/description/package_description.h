#pragma once
// "FwPackageInfo.xml", the firmware package's description of itself: per PC subsystem the
// OEM image per customer model and, per carrier, the AP, MD and operator images. Two layouts:
// the current one (root with a `Ver` attribute, an `OEMSSIDList` level per subsystem) and the
// older one (no `Ver`, the root's `CarrierList` holds everything, no subsystem level). The
// table reading rules of imagematch/tables/xml_rules.h apply.
#include <string>

namespace imagematch {

// Lookup results.
inline constexpr int kLookupNotFound = 0;
inline constexpr int kLookupExact = 1;
inline constexpr int kLookupDefault = 2;

// One image of the package: the attributes of its element, as text (missing: empty).
struct PackageImage {
  std::string file;   // `File`: an image file name, or for AP and MD a sub-folder name
  std::string ver;    // `Ver`
  std::string type;   // `Type`: the image type name that goes into the flash type list
  std::string count;  // `Count`
};

// The OEM configuration image of a customer model.
struct OemImageRecord {
  PackageImage image;       // `OEMFirmware`
  std::string switchTable;  // `Switch_table` `File` (the carrier switch table)
};

// The images of a carrier.
struct CarrierImageRecord {
  PackageImage ap;              // `APFirmware`
  PackageImage md;              // `MDFirmware`
  PackageImage op;              // `OPFirmware`
  OemImageRecord oem;           // left as the caller gave it by GetCarrierNvmFls
  std::string preloaderFolder;  // ap.file + "_preloader"
};

// 1 when the current layout lists an `OEMSSID` whose `Subsysid` equals the ID ignoring case;
// 0 otherwise (older layout, load errors). Silent.
int FindSubsysIdInPackage(const std::string& subsysId, const std::string& packageInfoPath);

// 0 not found (also: empty customer model, silently; a document that does not load),
// 1 the customer model's own entry, 2 the "default" entry ("Carrier id=default OEM_OTA").
// Logs "GetOemOtaByCustModel enter." / "GetOemOtaByCustModel end.". `out` is written only
// when the result is not 0.
int GetOemOtaByCustModel(const std::string& subsysId, const std::string& custModel,
                         const std::string& packageInfoPath, OemImageRecord& out);

// 0 not found, 1 the carrier's own entry, 2 the "default" entry. Sets g_iPackageType from the
// chosen entry's `Type` `value` when it has one. An entry lacking one of APFirmware,
// MDFirmware, OPFirmware is passed over. Logs "GetCarrierNvmFls enter." / "GetCarrierNvmFls
// end.". The ap/md/op fields and preloaderFolder of `out` are written only when the result is
// not 0; its oem field is never touched.
int GetCarrierNvmFls(const std::string& subsysId, const std::string& carrierId,
                     const std::string& packageInfoPath, CarrierImageRecord& out);

}  // namespace imagematch

/*
 * Answers three lookups against the firmware package description: whether a subsystem is listed,
 * which OEM image a customer model gets, and which AP, MD and operator images a carrier gets. Each
 * lookup loads the document afresh and picks the element holding its list by layout, through
 * oemScope or carrierScope. It then walks that list once, stopping at the first case-insensitive
 * ID match and otherwise keeping the last usable entry whose id is exactly "default". Images are
 * copied into plain records through imageOf, and the carrier lookup also writes the shared
 * g_iPackageType.
 */
#include "imagematch/description/package_description.h"

#include <tinyxml2.h>

#include "imagematch/log/lib_log.h"
#include "imagematch/state/globals.h"
#include "imagematch/tables/xml_rules.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

namespace {

using tinyxml2::XMLElement;

// The current layout carries a version on its root.
bool isCurrentLayout(const XMLElement* root) { return hasAttribute(root, "Ver"); }

// The first OEMSSID of the root's OEMSSIDList whose Subsysid equals the ID ignoring case.
const XMLElement* findSubsystem(const XMLElement* root, const std::string& subsysId) {
  // Only the first matching OEMSSID is returned, so a later entry with the same Subsysid is never
  // seen.
  for (const XMLElement* entry = firstChild(firstChild(root, "OEMSSIDList"), "OEMSSID"); entry;
       entry = nextInList(entry))
    if (equalsIgnoreCase(attributeOf(entry, "Subsysid"), subsysId)) return entry;
  return nullptr;
}

// The element that holds the CustModel and Carrier lists: the subsystem's own lists in the
// current layout, the root's CarrierList in the older one. Null when the level is missing.
const XMLElement* oemScope(const XMLElement* root, const std::string& subsysId) {
  // In the older layout the subsystem ID plays no part: every subsystem shares the root's
  // CarrierList.
  if (!isCurrentLayout(root)) return firstChild(root, "CarrierList");
  return firstChild(findSubsystem(root, subsysId), "CustModelList");
}

// Makes the same layout choice as oemScope, but in the current layout it takes the subsystem's
// CarrierList instead of its CustModelList.
const XMLElement* carrierScope(const XMLElement* root, const std::string& subsysId) {
  if (!isCurrentLayout(root)) return firstChild(root, "CarrierList");
  return firstChild(findSubsystem(root, subsysId), "CarrierList");
}

PackageImage imageOf(const XMLElement* element) {
  PackageImage image;
  image.file = attributeOf(element, "File");
  image.ver = attributeOf(element, "Ver");
  image.type = attributeOf(element, "Type");
  image.count = attributeOf(element, "Count");
  return image;
}

// An OEMFirmware element and its switch table. The table is the OEMFirmware's first
// Switch_table child; packages that put it beside the OEMFirmware (a child of the CustModel)
// are read too.
OemImageRecord oemRecordOf(const XMLElement* oemFirmware, const XMLElement* owner) {
  OemImageRecord record;
  record.image = imageOf(oemFirmware);
  const XMLElement* table = firstChild(oemFirmware, "Switch_table");
  // The owner's table is used only when the OEMFirmware has none of its own; in the older layout
  // the owner passed in is the CarrierList.
  if (!table) table = firstChild(owner, "Switch_table");
  record.switchTable = attributeOf(table, "File");
  return record;
}

// Holds a carrier entry as read, before it is chosen; hasType tells a Type value of 0 apart from
// having no Type element.
struct CarrierCandidate {
  CarrierImageRecord images;
  bool hasType = false;
  int type = 0;
};

// Reads a Carrier entry; false when it lacks one of the three images.
bool readCarrier(const XMLElement* carrier, CarrierCandidate& out) {
  // Type is read before the completeness check, so an incomplete entry still reports its type to
  // the caller.
  if (const XMLElement* type = firstChild(carrier, "Type")) {
    out.hasType = true;
    out.type = parseDecimal(attributeOf(type, "value"));
  }
  const XMLElement* ap = firstChild(carrier, "APFirmware");
  const XMLElement* md = firstChild(carrier, "MDFirmware");
  const XMLElement* op = firstChild(carrier, "OPFirmware");
  if (!ap || !md || !op) return false;
  out.images.ap = imageOf(ap);
  out.images.md = imageOf(md);
  out.images.op = imageOf(op);
  // Example: an AP File of "ap_v2" gives the preloader folder "ap_v2_preloader".
  out.images.preloaderFolder = out.images.ap.file + "_preloader";
  return true;
}

// Copies field by field, so the caller's oem record is kept; assigning the whole record would
// overwrite it.
void copyCarrierImages(const CarrierImageRecord& from, CarrierImageRecord& to) {
  to.ap = from.ap;
  to.md = from.md;
  to.op = from.op;
  to.preloaderFolder = from.preloaderFolder;
}

}  // namespace

// Only the current layout has subsystems, so the older layout always answers 0.
int FindSubsysIdInPackage(const std::string& subsysId, const std::string& packageInfoPath) {
  tinyxml2::XMLDocument doc;
  if (!loadTable(packageInfoPath, doc)) return 0;
  const XMLElement* root = rootOf(doc);
  if (!root || !isCurrentLayout(root)) return 0;
  return findSubsystem(root, subsysId) ? 1 : 0;
}

int GetOemOtaByCustModel(const std::string& subsysId, const std::string& custModel,
                         const std::string& packageInfoPath, OemImageRecord& out) {
  // Checked before anything is loaded, so an empty model costs no file read and no log line.
  if (custModel.empty()) return kLookupNotFound;
  logDetail("GetOemOtaByCustModel enter.");
  tinyxml2::XMLDocument doc;
  int result = kLookupNotFound;
  OemImageRecord fallback;
  const XMLElement* root = loadTable(packageInfoPath, doc) ? rootOf(doc) : nullptr;
  if (const XMLElement* scope = root ? oemScope(root, subsysId) : nullptr) {
    const bool current = isCurrentLayout(root);
    for (const XMLElement* model = firstChild(scope, "CustModel"); model; model = nextInList(model)) {
      const std::string id = attributeOf(model, "id");
      // An exact match wins even after a default has been seen, and the break keeps the first
      // exact match.
      if (equalsIgnoreCase(id, custModel)) {
        out = oemRecordOf(firstChild(model, "OEMFirmware"), model);
        result = kLookupExact;
        break;
      }
      // This comparison is case-sensitive, unlike the model match; a model passed as "default"
      // takes the exact branch first.
      if (id == "default") {
        // The older layout keeps the default image on the CarrierList itself.
        fallback = current ? oemRecordOf(firstChild(model, "OEMFirmware"), model)
                           : oemRecordOf(firstChild(scope, "OEMFirmware"), scope);
        result = kLookupDefault;
      }
    }
  }
  // The fallback is copied only after the loop, so out is untouched unless some entry matched.
  if (result == kLookupDefault) {
    logDetail("Carrier id=default OEM_OTA");
    out = fallback;
  }
  logDetail("GetOemOtaByCustModel end.");
  return result;
}

int GetCarrierNvmFls(const std::string& subsysId, const std::string& carrierId,
                     const std::string& packageInfoPath, CarrierImageRecord& out) {
  logDetail("GetCarrierNvmFls enter.");
  tinyxml2::XMLDocument doc;
  int result = kLookupNotFound;
  CarrierCandidate fallback;
  const XMLElement* root = loadTable(packageInfoPath, doc) ? rootOf(doc) : nullptr;
  if (const XMLElement* scope = root ? carrierScope(root, subsysId) : nullptr) {
    const bool current = isCurrentLayout(root);
    for (const XMLElement* carrier = firstChild(scope, "Carrier"); carrier; carrier = nextInList(carrier)) {
      const std::string id = attributeOf(carrier, "id");
      if (equalsIgnoreCase(id, carrierId)) {
        CarrierCandidate candidate;
        const bool complete = readCarrier(carrier, candidate);
        // The type is stored globally even when this entry then proves incomplete and is passed
        // over.
        if (candidate.hasType) {
          g_iPackageType = candidate.type;
          logDetail("The type from the package is %d.", candidate.type);
        }
        // An incomplete exact entry does not end the search: a later entry with the same ID, or a
        // default, can still be chosen.
        if (!complete) continue;
        copyCarrierImages(candidate.images, out);
        if (!current) logDetail("CarrierID id image.");
        result = kLookupExact;
        break;
      }
      if (id == "default") {
        CarrierCandidate candidate;
        const bool complete = readCarrier(carrier, candidate);
        // A default's type is only logged here; it is stored only if this default is the one
        // finally used.
        if (candidate.hasType) logDetail("The type from the default package is %d.", candidate.type);
        if (!complete) continue;
        fallback = candidate;
        result = kLookupDefault;
      }
    }
  }
  if (result == kLookupDefault) {
    logDetail("CarrierID id=default image.");
    copyCarrierImages(fallback.images, out);
    if (fallback.hasType) g_iPackageType = fallback.type;
  }
  logDetail("GetCarrierNvmFls end.");
  return result;
}

}  // namespace imagematch

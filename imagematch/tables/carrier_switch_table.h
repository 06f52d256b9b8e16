#pragma once
// The carrier switch table of the firmware package: which carrier configuration a SIM
// selects, by ICCID range or by MCC+MNC.
#include <string>

namespace imagematch {

// 1 with the carrier of the first range that holds the ICCID, else 0.
int GetCarrierIdByIccid(const std::string& iccid, const std::string& tablePath, std::string& carrierId);

// 1 when the table is well formed; the carrier is set only when an item matches.
int GetCarrierIdByMccmnc(const std::string& mccmnc, const std::string& tablePath, std::string& carrierId);

// Whether the ICCID lies in [min, max]: the common prefix of the bounds (upper-cased) must
// begin the ICCID, and the rests compare as hexadecimal numbers capped at 0x7FFFFFFF.
bool iccidInRange(const std::string& iccid, const std::string& min, const std::string& max);

}  // namespace imagematch

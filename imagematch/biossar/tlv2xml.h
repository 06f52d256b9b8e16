#pragma once
// Converts the BIOS SAR folder's "tlv.bin" into the XML files of its "SarData" folder: the
// SAR configuration, the region table and one file per SAR table.
#include <string>

#include "imagematch/biossar/tlv_model.h"

namespace imagematch {

// The folder ends with a backslash. 0 on success, non-zero on failure.
int tlv2xml(const std::string& biosSarFolder);

// What the last conversion collected; its SAR table version decides the BIOS SAR check.
const biossar::TlvCollection& lastTlvCollection();

}  // namespace imagematch

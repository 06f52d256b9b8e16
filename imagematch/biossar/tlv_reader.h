#pragma once
// Reads "tlv.bin": one root TLV (type 0xF1B0F1B0, length = file size - 8) whose value is a
// sequence of TLVs, little-endian throughout. Every length is checked against its parent
// before anything is read, in 64-bit arithmetic, so no input reads outside the buffer or
// loops for ever.
#include <string_view>

#include "imagematch/biossar/tlv_model.h"

namespace imagematch::biossar {

// True with everything collected; false (after the error line) for corrupt data.
bool readTlv(std::string_view bytes, TlvCollection& collection);

}  // namespace imagematch::biossar

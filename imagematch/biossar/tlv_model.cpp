/*
 * Holds the table that maps each SAR record type to the value names of its bands; recordLayout
 * looks a type up by linear search and returns null for any other type.
 */
#include "imagematch/biossar/tlv_model.h"

namespace imagematch::biossar {

namespace {

const std::vector<const char*> kBody2 = {"ANT_0", "ANT_0_W"};
const std::vector<const char*> kBody4 = {"ANT_0", "ANT_0_W", "ANT_2", "ANT_2_W"};
const std::vector<const char*> kBody8 = {"ANT_0", "ANT_0_W", "ANT_1", "ANT_1_W",
                                         "ANT_2", "ANT_2_W", "ANT_3", "ANT_3_W"};
const std::vector<const char*> kTa1 = {"ANT_0"};
const std::vector<const char*> kTa2 = {"ANT_0", "ANT_2"};
const std::vector<const char*> kTa4 = {"ANT_0", "ANT_1", "ANT_2", "ANT_3"};

// Types 0x10006 to 0x1000B are body SAR, and 0x1000C to 0x10011 are TA SAR. 0x10009, for example,
// has two four-value bands, so size() gives 4 + 8 + 4 + 8 = 24 bytes.
const RecordLayout kLayouts[] = {
    {0x10006, false, kBody2, {}},    {0x10007, false, kBody4, {}},    {0x10008, false, kBody8, {}},
    {0x10009, false, kBody4, kBody4}, {0x1000A, false, kBody4, kBody8}, {0x1000B, false, kBody8, kBody8},
    {0x1000C, true, kTa1, {}},       {0x1000D, true, kTa2, {}},       {0x1000E, true, kTa4, {}},
    {0x1000F, true, kTa2, kTa2},     {0x10010, true, kTa2, kTa4},     {0x10011, true, kTa4, kTa4},
};

}  // namespace

const RecordLayout* recordLayout(std::uint32_t type) {
  for (const RecordLayout& layout : kLayouts)
    if (layout.type == type) return &layout;
  return nullptr;
}

}  // namespace imagematch::biossar

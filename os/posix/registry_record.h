#pragma once
// The record of one key: what its file "key.dat" holds.
//
//   "SKRG"  u32 format version (1)  u64 key id
//   u32 path length (UTF-16 units), path as UTF-16LE: the key's full name below its root,
//       each part in the case it was created with ("SOFTWARE\Foo")
//   u32 value count, then per value: u32 name length (units), name as UTF-16LE, u32 type,
//       u32 data size, data
//   u32 CRC-32 of every byte before it
//
// All numbers little-endian. The id is chosen at random when the key is created, so a handle
// can tell its key from a new key of the same name created after a delete.
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os::reg {

struct StoredValue {
  std::u16string name;
  std::u16string folded;  // not stored; filled when read
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

struct KeyRecord {
  std::uint64_t id = 0;  // 0 for a root key
  std::u16string path;
  std::vector<StoredValue> values;  // in the order they were first set

  StoredValue* find(const std::u16string& foldedName);
};

std::string encodeRecord(const KeyRecord& record);
// false when the bytes are not a whole, intact record.
bool decodeRecord(const std::string& bytes, KeyRecord& record);

}  // namespace os::reg

// The library's dynamic symbol table holds exactly the five exports as defined public
// symbols (what `nm -D --defined-only` lists), and no symbol that would pin it in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace {

// The parts of the ELF64 little-endian layout this check reads.
constexpr std::uint32_t kSectionDynsym = 11;
// ELF symbol binding values, taken from the high four bits of st_info.
constexpr unsigned kBindGlobal = 1;
constexpr unsigned kBindWeak = 2;
constexpr unsigned kBindGnuUnique = 10;

// An out-of-range offset yields a zeroed value instead of reading past the file, so a damaged file
// just yields fewer symbols.
template <typename T>
T read(const std::string& bytes, std::uint64_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

struct DynamicSymbols {
  std::set<std::string> definedPublic;
  std::set<std::string> unique;
};

DynamicSymbols dynamicSymbols(const std::string& bytes) {
  DynamicSymbols out;
  // Requires at least the 64-byte ELF64 header, the magic bytes and class 2 (64-bit). Anything
  // else gives empty sets.
  if (bytes.size() < 64 || bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes[4] != 2) return out;
  // e_shoff, e_shentsize and e_shnum from the ELF64 header.
  const auto sectionTable = read<std::uint64_t>(bytes, 0x28);
  const auto sectionSize = read<std::uint16_t>(bytes, 0x3A);
  const auto sectionCount = read<std::uint16_t>(bytes, 0x3C);
  auto section = [&](unsigned index) { return sectionTable + std::uint64_t{index} * sectionSize; };
  for (unsigned i = 0; i < sectionCount; ++i) {
    // sh_type sits 4 bytes into each section header.
    if (read<std::uint32_t>(bytes, section(i) + 4) != kSectionDynsym) continue;
    const auto symbols = read<std::uint64_t>(bytes, section(i) + 0x18);
    const auto symbolsSize = read<std::uint64_t>(bytes, section(i) + 0x20);
    // The symbol section's sh_link, at 0x28, names its string table section, whose file offset is
    // read at 0x18.
    const auto strings = read<std::uint64_t>(bytes, section(read<std::uint32_t>(bytes, section(i) + 0x28)) + 0x18);
    // Each ELF64 symbol entry is 24 bytes: name offset at 0, info at 4, section index at 6.
    for (std::uint64_t at = symbols; at + 24 <= symbols + symbolsSize; at += 24) {
      const auto name = read<std::uint32_t>(bytes, at);
      const auto info = read<std::uint8_t>(bytes, at + 4);
      const auto sectionIndex = read<std::uint16_t>(bytes, at + 6);
      const std::string text = strings + name < bytes.size() ? std::string(bytes.c_str() + strings + name) : "";
      const unsigned bind = info >> 4;
      if (bind == kBindGnuUnique) out.unique.insert(text);
      // Section index 0 marks an undefined symbol, an import rather than an export, so it is left
      // out.
      if (sectionIndex != 0 && (bind == kBindGlobal || bind == kBindWeak || bind == kBindGnuUnique))
        out.definedPublic.insert(text);
    }
  }
  return out;
}

TEST(ExportedSymbols, OnlyTheFiveExportsArePublic) {
  const std::string bytes = skerry::test::readTextFile(skerry::test::builtBinary("ImageMatchLib.so"));
  ASSERT_FALSE(bytes.empty());
  const DynamicSymbols symbols = dynamicSymbols(bytes);
  EXPECT_EQ(symbols.definedPublic, (std::set<std::string>{"InitParameter", "IsFwUpdateCheck", "SarSwitchCheck",
                                                          "esimDisableCheck", "HPUEFunctionCorrection"}));
  // A symbol with GNU unique binding keeps the loader from unloading the library on dlclose.
  EXPECT_TRUE(symbols.unique.empty());
}

}  // namespace

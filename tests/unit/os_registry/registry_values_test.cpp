// Values: every type kept byte for byte as Windows holds it, and the size rules of
// RegQueryValueEx.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/registry.h"
#include "tests/support/machine_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes utf16le(const std::u16string& units) {
  Bytes bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// root_ is declared before key_, so it is built first and destroyed last, and key_'s handle closes
// before root_ goes away.
class RegistryValues : public testing::Test {
 protected:
  // Runs after both members are constructed, and opens key_ on SOFTWARE\Values with full access.
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS,
              os::RegistryKey::create(os::RegRoot::LocalMachine, L"SOFTWARE\\Values",
                                      os::KEY_ALL_ACCESS, key_));
  }
  skerry::test::TempMachineRoot root_;
  os::RegistryKey key_;
};

struct TypeCase {
  const char* label;
  DWORD type;
  Bytes data;
};

class RegistryValueTypes : public RegistryValues, public testing::WithParamInterface<TypeCase> {};

// The value is written through key_ and read back through a second handle in three ways: a size
// query, a read into a buffer, and enumValues.
TEST_P(RegistryValueTypes, KeepsTypeAndBytesAcrossHandles) {
  const TypeCase& c = GetParam();
  ASSERT_EQ(ERROR_SUCCESS, key_.setValue(L"Value", c.type, c.data.data(),
                                         static_cast<DWORD>(c.data.size())));

  os::RegistryKey other;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::open(os::RegRoot::LocalMachine, L"SOFTWARE\\Values",
                                                 os::KEY_READ, other));
  // type starts at 0xDEAD, which no case uses, so a query that leaves it unset fails the type
  // check.
  DWORD type = 0xDEAD, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, other.queryValue(L"Value", &type, nullptr, &size));
  EXPECT_EQ(c.type, type);
  EXPECT_EQ(c.data.size(), size);
  // The buffer has eight bytes of 0xCC beyond the value; bufferSize must still come back as the
  // exact stored size, and resize drops the unused tail before the compare.
  Bytes read(size + 8, 0xCC);
  DWORD bufferSize = static_cast<DWORD>(read.size());
  ASSERT_EQ(ERROR_SUCCESS, other.queryValue(L"Value", &type, read.data(), &bufferSize));
  EXPECT_EQ(c.data.size(), bufferSize);
  read.resize(bufferSize);
  EXPECT_EQ(c.data, read);

  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, other.enumValues(values));
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ(L"Value", values[0].name);
  EXPECT_EQ(c.type, values[0].type);
  EXPECT_EQ(c.data, values[0].data);
}

// sz_unicode has 11 units: six for "Grüße ", one each for the CJK character and the space, two for
// the emoji's surrogate pair, and one terminator. Unterminated strings, empty data and a type with
// no REG_ name are kept exactly as given.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, RegistryValueTypes,
    testing::Values(
        TypeCase{"sz", REG_SZ, utf16le(std::u16string(u"hello\0", 6))},
        TypeCase{"sz_empty", REG_SZ, utf16le(std::u16string(u"\0", 1))},
        TypeCase{"sz_unicode", REG_SZ, utf16le(std::u16string(u"Gr\u00fc\u00dfe \u6f22 \U0001F600\0", 11))},
        TypeCase{"sz_without_terminator", REG_SZ, utf16le(u"abc")},
        TypeCase{"expand_sz", REG_EXPAND_SZ, utf16le(std::u16string(u"%SystemRoot%\\x\0", 15))},
        TypeCase{"dword", REG_DWORD, Bytes{0x78, 0x56, 0x34, 0x12}},
        TypeCase{"qword", REG_QWORD, Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        TypeCase{"binary", REG_BINARY, Bytes{0x00, 0x01, 0xFF, 0x00, 0x7F}},
        TypeCase{"binary_empty", REG_BINARY, Bytes{}},
        TypeCase{"multi_sz", REG_MULTI_SZ, utf16le(std::u16string(u"a\0bc\0\0", 6))},
        TypeCase{"none_empty", REG_NONE, Bytes{}},
        TypeCase{"none_bytes", REG_NONE, Bytes{1, 2, 3}},
        TypeCase{"unknown_type", 0x1234, Bytes{9}}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.label); });

// RegQueryValueEx size rules for a value of `stored` bytes read with a buffer of `buffer`
// bytes (-1: a size query with no buffer).
struct SizeCase {
  const char* label;
  DWORD type;
  Bytes stored;
  // A negative value stands for the size query, while 0 is a real empty buffer.
  int buffer;
  DWORD expectedResult;
};

class RegistryValueSizes : public RegistryValues, public testing::WithParamInterface<SizeCase> {};

// Gives count 'x' units plus an optional terminator; after utf16le each unit takes two bytes, so
// letters(126, true) gives 254 bytes.
std::u16string letters(std::size_t count, bool terminated) {
  std::u16string text(count, u'x');
  if (terminated) text += u'\0';
  return text;
}

TEST_P(RegistryValueSizes, ReportsNeededSize) {
  const SizeCase& c = GetParam();
  ASSERT_EQ(ERROR_SUCCESS, key_.setValue(L"Sized", c.type, c.stored.data(),
                                         static_cast<DWORD>(c.stored.size())));
  DWORD type = 0;
  // For a size query the buffer stays empty, and nullptr is passed as the data pointer.
  Bytes buffer(c.buffer < 0 ? 0 : static_cast<std::size_t>(c.buffer), 0xCC);
  DWORD size = static_cast<DWORD>(buffer.size());
  DWORD result = key_.queryValue(L"Sized", &type, c.buffer < 0 ? nullptr : buffer.data(), &size);
  EXPECT_EQ(c.expectedResult, result);
  EXPECT_EQ(c.stored.size(), size) << "the size needed is reported in every case";
  EXPECT_EQ(c.type, type);
  // Bytes are compared only when data was actually returned; an empty value has nothing to
  // compare.
  if (result == ERROR_SUCCESS && c.buffer >= 0 && !c.stored.empty()) {
    EXPECT_EQ(0, std::memcmp(buffer.data(), c.stored.data(), c.stored.size()));
  }
}

// With a 255-byte buffer, 127 characters plus a terminator need 256 bytes, and so do 128
// unterminated ones; 127 unterminated characters need 254 and fit, since no terminator is added on
// read. dword_in_three_bytes shows that a DWORD gets no exception from the rule.
INSTANTIATE_TEST_SUITE_P(
    Rules, RegistryValueSizes,
    testing::Values(
        SizeCase{"exact_buffer", REG_BINARY, Bytes(10, 7), 10, ERROR_SUCCESS},
        SizeCase{"one_byte_short", REG_BINARY, Bytes(10, 7), 9, ERROR_MORE_DATA},
        SizeCase{"larger_buffer", REG_BINARY, Bytes(10, 7), 64, ERROR_SUCCESS},
        SizeCase{"size_query", REG_BINARY, Bytes(10, 7), -1, ERROR_SUCCESS},
        SizeCase{"dword_in_three_bytes", REG_DWORD, Bytes{1, 0, 0, 0}, 3, ERROR_MORE_DATA},
        SizeCase{"empty_value_empty_buffer", REG_BINARY, Bytes{}, 0, ERROR_SUCCESS},
        // A 255-byte buffer holds 127 UTF-16 units: 126 characters and the terminator.
        SizeCase{"sz_126_chars_fit_255", REG_SZ, utf16le(letters(126, true)), 255, ERROR_SUCCESS},
        SizeCase{"sz_127_chars_need_256", REG_SZ, utf16le(letters(127, true)), 255,
                 ERROR_MORE_DATA},
        SizeCase{"sz_127_chars_unterminated_fit_255", REG_SZ, utf16le(letters(127, false)), 255,
                 ERROR_SUCCESS},
        SizeCase{"sz_128_chars_unterminated_need_256", REG_SZ, utf16le(letters(128, false)), 255,
                 ERROR_MORE_DATA},
        SizeCase{"sz_size_query", REG_SZ, utf16le(letters(127, true)), -1, ERROR_SUCCESS}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.label); });

// Three characters plus the terminator that setString adds make four UTF-16 units, so the stored
// size is 8 bytes; regStringBytes produces the same bytes.
TEST_F(RegistryValues, SetStringStoresUtf16WithTerminator) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"Name", L"ab\u00e9"));
  DWORD type = 0, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, key_.queryValue(L"Name", &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(8u, size);
  std::wstring text;
  ASSERT_EQ(ERROR_SUCCESS, key_.queryString(L"Name", text));
  EXPECT_EQ(L"ab\u00e9", text);
  EXPECT_EQ(os::regStringBytes(L"ab\u00e9"), (Bytes{'a', 0, 'b', 0, 0xe9, 0, 0, 0}));
}

TEST_F(RegistryValues, TypedAccessorsRoundTrip) {
  // 0xFFFFFFFF, the largest DWORD, must round-trip unchanged.
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"D", 0xFFFFFFFFu));
  ASSERT_EQ(ERROR_SUCCESS, key_.setQword(L"Q", 0x0102030405060708ULL));
  // M has an empty string in the middle, so reading it back ends the list after "one".
  ASSERT_EQ(ERROR_SUCCESS, key_.setMultiString(L"M", {L"one", L"", L"three"}));
  ASSERT_EQ(ERROR_SUCCESS, key_.setMultiString(L"M2", {L"one", L"two"}));
  DWORD d = 0;
  QWORD q = 0;
  std::vector<std::wstring> m;
  EXPECT_EQ(ERROR_SUCCESS, key_.queryDword(L"D", d));
  EXPECT_EQ(0xFFFFFFFFu, d);
  EXPECT_EQ(ERROR_SUCCESS, key_.queryQword(L"Q", q));
  EXPECT_EQ(0x0102030405060708ULL, q);
  EXPECT_EQ(ERROR_SUCCESS, key_.queryMultiString(L"M2", m));
  EXPECT_EQ((std::vector<std::wstring>{L"one", L"two"}), m);
  // An empty string ends a REG_MULTI_SZ list, as Windows reads it.
  EXPECT_EQ(ERROR_SUCCESS, key_.queryMultiString(L"M", m));
  EXPECT_EQ((std::vector<std::wstring>{L"one"}), m);
}

// queryDword and queryQword give ERROR_INVALID_DATA for a value of another type or size;
// queryString likewise for anything but REG_SZ and REG_EXPAND_SZ.
TEST_F(RegistryValues, TypedQueriesRefuseOtherTypes) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"Text", L"12"));
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"Dword", 12));
  ASSERT_EQ(ERROR_SUCCESS, key_.setQword(L"Qword", 12));
  const std::uint8_t eight[8] = {};
  // This REG_DWORD holds eight bytes: its type is right but its size is not, so queryDword refuses
  // it too.
  ASSERT_EQ(ERROR_SUCCESS, key_.setValue(L"LongDword", REG_DWORD, eight, 8));
  DWORD d = 77;
  QWORD q = 77;
  std::wstring s = L"unchanged";
  EXPECT_EQ(ERROR_INVALID_DATA, key_.queryDword(L"Text", d));
  EXPECT_EQ(ERROR_INVALID_DATA, key_.queryDword(L"Qword", d));
  EXPECT_EQ(ERROR_INVALID_DATA, key_.queryDword(L"LongDword", d));
  // d stays 77 after the three refusals, so a failed query leaves its output untouched; q and s
  // are checked the same way.
  EXPECT_EQ(77u, d);
  EXPECT_EQ(ERROR_INVALID_DATA, key_.queryQword(L"Dword", q));
  EXPECT_EQ(77u, q);
  EXPECT_EQ(ERROR_INVALID_DATA, key_.queryString(L"Dword", s));
  EXPECT_EQ(L"unchanged", s);
  // A missing value gives ERROR_FILE_NOT_FOUND, not ERROR_INVALID_DATA.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.queryDword(L"Missing", d));
}

TEST_F(RegistryValues, MissingValueAndBadArguments) {
  DWORD type = 0, size = 4;
  std::uint8_t buffer[4];
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.queryValue(L"Nothing", &type, buffer, &size));
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"D", 1));
  // A data buffer without a size pointer is refused, while passing all three pointers as null
  // succeeds and only checks that the value exists.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.queryValue(L"D", &type, buffer, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, key_.queryValue(L"D", nullptr, nullptr, nullptr));
  // A null data pointer with a nonzero size is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.setValue(L"D", REG_BINARY, nullptr, 4));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.deleteValue(L"Nothing"));
  // Default-constructed, so it holds no handle; reads and writes both give ERROR_INVALID_HANDLE.
  os::RegistryKey closed;
  EXPECT_EQ(ERROR_INVALID_HANDLE, closed.queryValue(L"D", &type, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_HANDLE, closed.setDword(L"D", 1));
}

TEST_F(RegistryValues, DefaultValueHasTheEmptyName) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"", L"default"));
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"Named", L"x"));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key_.enumValues(values));
  ASSERT_EQ(2u, values.size());
  // The default value appears in enumValues like any other, here at index 0.
  EXPECT_EQ(L"", values[0].name);
  std::wstring text;
  EXPECT_EQ(ERROR_SUCCESS, key_.queryString(L"", text));
  EXPECT_EQ(L"default", text);
  // deleteValue accepts the empty name too, after which the default value reads as missing.
  EXPECT_EQ(ERROR_SUCCESS, key_.deleteValue(L""));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.queryString(L"", text));
}

TEST_F(RegistryValues, OverwriteAndDelete) {
  ASSERT_EQ(ERROR_SUCCESS, key_.setDword(L"V", 1));
  // Setting a string over a DWORD replaces both the data and the type.
  ASSERT_EQ(ERROR_SUCCESS, key_.setString(L"V", L"now a string"));
  DWORD type = 0;
  ASSERT_EQ(ERROR_SUCCESS, key_.queryValue(L"V", &type, nullptr, nullptr));
  EXPECT_EQ(REG_SZ, type);
  ASSERT_EQ(ERROR_SUCCESS, key_.deleteValue(L"V"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.queryValue(L"V", &type, nullptr, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, key_.flush());
}

}  // namespace

#pragma once
// MBIM UUIDs: 16 bytes in wire order, which is the order of the hex digits in the text form
// ("a289cc33-bcbb-8b4f-..." is a2 89 cc 33 bc bb 8b 4f ...). Text may be braced or not and in
// either case; formatted text is braced.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mbim {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  bool isNull() const {
    for (std::uint8_t b : bytes) {
      if (b != 0) return false;
    }
    return true;
  }
  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" or the same without braces, hex digits of either
// case. Anything else (spaces, missing dashes, one brace) is rejected and leaves `out` alone.
bool parseUuid(std::string_view text, Uuid& out);
bool parseUuid(std::wstring_view text, Uuid& out);
// Braced text; upper-case digits by default (as StringFromIID gives them), lower-case on request.
std::string formatUuid(const Uuid& uuid, bool upperCase = true);
std::wstring formatUuidWide(const Uuid& uuid, bool upperCase = true);
// Two UUID texts name the same UUID (case and braces ignored); false when either is malformed.
bool sameUuidText(std::string_view a, std::string_view b);
bool sameUuidText(std::wstring_view a, std::wstring_view b);

// A constant from text known to be well formed (a malformed literal gives the null UUID).
Uuid uuidFromText(std::string_view text);

// Services the modem work uses.
inline const Uuid kUuidBasicConnect = uuidFromText("a289cc33-bcbb-8b4f-b6b0-133ec2aae6df");
inline const Uuid kUuidSms = uuidFromText("533fbeeb-14fe-4467-9f90-33a223e56c3f");
inline const Uuid kUuidUssd = uuidFromText("e550a0c8-5e82-479e-82f7-10abf4c3351f");
inline const Uuid kUuidPhonebook = uuidFromText("4bf38476-1e6a-41db-b1d8-bed289c25bdb");
inline const Uuid kUuidStk = uuidFromText("d8f20131-fcb5-4e17-8602-d6ed3816164c");
inline const Uuid kUuidAuth = uuidFromText("1d2b5ff7-0aa1-48b2-aa52-50f15767174e");
inline const Uuid kUuidDss = uuidFromText("c08a26dd-7718-4382-8482-6e0d583c4d0e");
// Context type of MBIM_SET_CONNECT for an internet connection.
inline const Uuid kUuidContextTypeInternet = uuidFromText("7e5e2a7e-4e6f-7272-736b-656e7e5e2a7e");

}  // namespace mbim

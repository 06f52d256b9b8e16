/*
 * Converts host wide strings to and from the UTF-16 code units the registry stores, folds those
 * units so names compare without regard to case, and turns a key name into the folder that holds
 * it on disk. Folding goes through one fixed C.UTF-8 locale, made once, and falls back to ASCII
 * and Latin-1 rules when that locale cannot be made. keyFolderName folds each unit and escapes
 * everything outside a small kept set. When the result is too long, it is cut and ends in a hash
 * of the whole encoding.
 */
#include "os/posix/registry_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstdio>

namespace os::reg {

namespace {

// Case mapping must not follow the process locale: every process of a machine root has to
// fold a name the same way, or one would not find the keys another created.
locale_t caseLocale() {
  // Made on the first call and shared by every later call; if it comes back null it stays null,
  // and foldUnit falls back to the fixed ASCII and Latin-1 rules.
  static locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

char16_t foldAsciiLatin1(char16_t unit) {
  if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + 0x20);
  // Latin-1 capitals U+00C0 to U+00DE sit 0x20 below their small forms, except U+00D7, which has
  // no case; e.g. U+00C9 becomes U+00E9.
  if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return static_cast<char16_t>(unit + 0x20);
  return unit;
}

bool isSurrogate(std::uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool keptAsIs(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u' ' ||
         unit == u'_' || unit == u'-' || unit == u'(' || unit == u')';
}

}  // namespace

std::u16string toUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wide : text) {
    auto code = static_cast<std::uint32_t>(wide);
    // Lone surrogates in the input are not checked here, so each passes through as a single unit.
    if (code > 0x10FFFF) code = 0xFFFD;
    if (code >= 0x10000) {
      code -= 0x10000;
      // E.g. U+1F600: minus 0x10000 leaves 0xF600, which gives the units 0xD83D and 0xDE00.
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::wstring fromUtf16(const char16_t* units, std::size_t count) {
  std::wstring out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t unit = units[i];
    // Only a high half followed by a low half is joined; any other surrogate is copied as it is,
    // so unpaired units survive the round trip.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      std::uint32_t low = units[++i];
      out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      out += static_cast<wchar_t>(unit);
    }
  }
  return out;
}

char16_t foldUnit(char16_t unit) {
  // ASCII never needs the locale: 'Q' (0x51) becomes 'q' (0x71) at once.
  if (unit < 0x80) return foldAsciiLatin1(unit);
  // A surrogate half is only part of a character, so it is compared unchanged.
  if (isSurrogate(unit)) return unit;
  locale_t locale = caseLocale();
  if (locale == static_cast<locale_t>(0)) return foldAsciiLatin1(unit);
  // Upper first, then lower: two units with the same upper-case form fold to the same unit even
  // when their own lower-case forms differ.
  wint_t upper = ::towupper_l(static_cast<wint_t>(unit), locale);
  wint_t lower = ::towlower_l(upper, locale);
  // A mapping that leaves the basic plane would not be one unit any more; Windows keeps those.
  if (lower > 0xFFFF || isSurrogate(static_cast<std::uint32_t>(lower))) return unit;
  return static_cast<char16_t>(lower);
}

std::u16string fold(const std::u16string& name) {
  std::u16string out(name);
  for (char16_t& unit : out) unit = foldUnit(unit);
  return out;
}

DWORD splitKeyPath(const std::wstring& path, std::vector<std::u16string>& parts) {
  parts.clear();
  std::u16string units = toUtf16(path);
  while (!units.empty() && units.back() == u'\\') units.pop_back();
  // A path of only backslashes is rejected, while the empty path stands for the root and yields no
  // parts.
  if (units.empty()) return path.empty() ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = units.find(u'\\', start);
    // With no further backslash, the part runs to the end. A leading backslash yields an empty
    // first part, which the check below rejects. E.g. "A\B" gives "A", then start 2 and "B".
    std::u16string part = units.substr(start, end == std::u16string::npos ? end : end - start);
    if (part.empty() || part.size() > kMaxKeyNameUnits ||
        part.find(u'\0') != std::u16string::npos)
      return ERROR_INVALID_PARAMETER;
    parts.push_back(std::move(part));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

std::string keyFolderName(const std::u16string& name) {
  constexpr std::size_t kMaxPlain = 200;   // folder names may be 255 bytes at most
  // When a name is cut, at most 180 bytes of whole escapes are kept; with '~' and 16 hex digits
  // added, it stays at 197 bytes or fewer.
  constexpr std::size_t kKeptWhenCut = 180;
  std::string encoded;
  std::size_t cutAt = std::string::npos;
  for (char16_t raw : name) {
    char16_t unit = foldUnit(raw);
    char piece[8];
    if (keptAsIs(unit)) {
      piece[0] = static_cast<char>(unit);
      piece[1] = '\0';
    } else if (unit < 0x80) {
      // ASCII outside the kept set takes three bytes, e.g. '.' becomes "%2e"; capitals never get
      // here, since folding has lowered them.
      std::snprintf(piece, sizeof piece, "%%%02x", static_cast<unsigned>(unit));
    } else {
      // Any other unit, surrogate halves included, takes six bytes.
      std::snprintf(piece, sizeof piece, "%%u%04x", static_cast<unsigned>(unit));
    }
    std::string text(piece);
    // Records where the first piece that would pass 180 bytes begins, so a cut never splits an
    // escape.
    if (cutAt == std::string::npos && encoded.size() + text.size() > kKeptWhenCut)
      cutAt = encoded.size();
    encoded += text;
  }
  if (encoded.size() <= kMaxPlain) return encoded;
  char hash[24];
  // The hash covers the whole encoding, so names that share their first 180 bytes still end
  // differently unless the hashes collide.
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(encoded)));
  return encoded.substr(0, cutAt) + hash;
}

const char* rootFolderName(int rootIndex) {
  static const char* const names[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS",
                                      "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG"};
  // Any index outside the five roots gets an empty name.
  if (rootIndex < 0 || rootIndex >= 5) return "";
  return names[rootIndex];
}

}  // namespace os::reg

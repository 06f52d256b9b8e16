/*
 * Parses "key=value" lines into an FwUpdateInfo and prints one back, by way of small tables that
 * pair each field name with a pointer into the record (and, for texts, the array size). textFields
 * and numberFields rebuild those tables for the record passed in on every call, so readRecord
 * fills and describeRecord prints through the same names in the same order. emptyRecord gives the
 * starting state, and readRecord then overwrites only the fields its lines name.
 */
#include "tools/imagematch-check/record_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <sstream>
#include <vector>

namespace imagematch_check {

namespace {

// size is the whole array length, terminator byte included, so the longest accepted text is size -
// 1.
struct TextField {
  const char* name;
  char* data;
  std::size_t size;
};
struct NumberField {
  const char* name;
  std::int32_t* data;
};

// N is deduced from the array type, so the size can never disagree with the field's declaration.
template <std::size_t N>
TextField text(const char* name, char (&field)[N]) {
  return TextField{name, field, N};
}

// The pointers aim into r, so the table is only usable while r lives; it is rebuilt per call for
// that reason.
std::vector<TextField> textFields(FwUpdateInfo& r) {
  return {text("Regmcc", r.Regmcc),         text("mcc", r.mcc),
          text("mnc", r.mnc),               text("NextIccid", r.NextIccid),
          text("IMEINum", r.IMEINum),       text("SkuGuid", r.SkuGuid),
          text("Subsysid", r.Subsysid),     text("TasVersion", r.TasVersion),
          text("BodySarVersion", r.BodySarVersion), text("AP", r.AP),
          text("Modem", r.Modem),           text("OEM_OTA", r.OEM_OTA),
          text("OP_OTA", r.OP_OTA),         text("SarAnt", r.SarAnt)};
}

std::vector<NumberField> numberFields(FwUpdateInfo& r) {
  return {{"FwUpdateMode", &r.FwUpdateMode}, {"SarAntUpdateMode", &r.SarAntUpdateMode},
          {"BiosSarUpdate", &r.BiosSarUpdate}, {"CurCarrierID", &r.CurCarrierID},
          {"LockCarrierID", &r.LockCarrierID}, {"LockMode", &r.LockMode},
          {"AutoMode", &r.AutoMode}};
}

// Strips CR as well, so records saved with CRLF line ends read the same; an all-blank line becomes
// empty and is skipped.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Base 0 follows the C prefixes: "0x10" gives 16, "010" gives 8, "-1" gives -1; trailing text, an
// empty value or anything outside the 32-bit range is refused.
bool readNumber(const std::string& text, std::int32_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

// The memset zeroes every text and number (and any padding) before the two modes get their "skip"
// values.
FwUpdateInfo emptyRecord() {
  FwUpdateInfo record;
  std::memset(&record, 0, sizeof record);
  record.FwUpdateMode = FwUpdateMode::FwNone;
  record.SarAntUpdateMode = SarAntUpdateMode::SarAntNone;
  return record;
}

// Only the first "=" splits, so "AP=a=b" stores "a=b" in AP; a key given twice keeps its later
// value, and lines are counted from 1 for the messages.
bool readRecord(std::istream& in, FwUpdateInfo& record, std::string& error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const std::size_t equals = content.find('=');
    if (equals == std::string::npos) {
      error = "line " + std::to_string(number) + ": expected key=value";
      return false;
    }
    const std::string key = trimmed(content.substr(0, equals));
    const std::string value = trimmed(content.substr(equals + 1));
    bool known = false;
    for (const TextField& field : textFields(record)) {
      if (key != field.name) continue;
      known = true;
      // The field keeps a terminator; a longer text is refused, never cut.
      if (value.size() >= field.size) {
        error = "line " + std::to_string(number) + ": " + key + " holds at most " + std::to_string(field.size - 1) +
                " characters";
        return false;
      }
      // Clearing first drops any longer text an earlier line for the same key left behind.
      std::memset(field.data, 0, field.size);
      std::memcpy(field.data, value.data(), value.size());
    }
    for (const NumberField& field : numberFields(record)) {
      if (key != field.name) continue;
      known = true;
      if (!readNumber(value, *field.data)) {
        error = "line " + std::to_string(number) + ": " + key + " is not a 32-bit number";
        return false;
      }
    }
    if (!known) {
      error = "line " + std::to_string(number) + ": unknown field \"" + key + "\"";
      return false;
    }
  }
  return true;
}

// The copy exists because the field tables need a non-const record.
std::string describeRecord(const FwUpdateInfo& constRecord) {
  FwUpdateInfo record = constRecord;
  std::ostringstream out;
  for (const NumberField& field : numberFields(record)) out << field.name << '=' << *field.data << '\n';
  for (const TextField& field : textFields(record))
    out << field.name << '=' << std::string(field.data, ::strnlen(field.data, field.size)) << '\n';
  return out.str();
}

}  // namespace imagematch_check

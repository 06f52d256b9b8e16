#pragma once
// The FwUpdateInfo record as "key=value" lines, one field a line, named as the record's
// fields. Blank lines and lines starting with "#" are skipped.
#include <istream>
#include <string>

#include "common/fw_update_info.h"

namespace imagematch_check {

// A record whose modes are -1 (branch skipped) and every other field zero or empty.
FwUpdateInfo emptyRecord();

// Reads the lines into the record. False with a message naming the line for an unknown key,
// a line without "=", a number that does not read, or a text too long for its field (texts
// are never cut).
bool readRecord(std::istream& in, FwUpdateInfo& record, std::string& error);

// One line per field, "key=value", in the record's order.
std::string describeRecord(const FwUpdateInfo& record);

}  // namespace imagematch_check

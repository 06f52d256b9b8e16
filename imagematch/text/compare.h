#pragma once
// The logged comparisons of versions and subsystem identifiers.
#include <string>

namespace imagematch {

// Lower-cases both and compares for equality; logs both sides.
bool CompareNoCase(const std::string& left, const std::string& right);

// True when the first four characters of both (all of a shorter one) agree ignoring case.
bool CompareSubsysID(const std::string& left, const std::string& right);

}  // namespace imagematch

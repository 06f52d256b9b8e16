/*
 * Case-insensitive comparisons that log their lower-cased operands, used for version strings and
 * subsystem identifiers.
 */
#include "imagematch/text/compare.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

bool CompareNoCase(const std::string& left, const std::string& right) {
  logDetail("-------------------------\n");
  const std::string l = toLower(left);
  const std::string r = toLower(right);
  logDetail("[CompareNoCase] Left: %s, Right: %s", l.c_str(), r.c_str());
  return l == r;
}

bool CompareSubsysID(const std::string& left, const std::string& right) {
  const std::string l = toLower(left);
  const std::string r = toLower(right);
  logDetail("[CompareSubsysID] Left: %s, Right: %s", l.c_str(), r.c_str());
  // substr clips to a shorter string, so "1A2B0000" and "1a2bffff" match, while "1A" and "1A2B" do
  // not.
  return l.substr(0, 4) == r.substr(0, 4);
}

}  // namespace imagematch

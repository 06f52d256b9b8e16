/*
 * Reads scatter XML by plain string search, not a parser, and turns each <partition_index>
 * element, in document order, into one decision: its name attribute plus the text of its file_name
 * and is_download children. A child that is missing gives "-", while a self-closing child gives an
 * empty text, so the report can tell the two apart. Entities are resolved in names and texts.
 */
#include "tools/imagematch-check/scatter_summary.h"

namespace imagematch_check {

namespace {

// "&amp;" comes last so that "&amp;lt;" ends as "&lt;", not "<"; each search resumes one past the
// replacement.
std::string unescaped(std::string text) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::char_traits<char>::length(entity), plain);
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text of the first element of that name inside the block; "-" when there is none.
std::string elementText(const std::string& block, const std::string& name) {
  // The character after the name must end the tag name, so "<file_name_old>" is never taken for
  // "<file_name".
  const std::string open = "<" + name;
  std::size_t at = block.find(open);
  while (at != std::string::npos) {
    const char next = at + open.size() < block.size() ? block[at + open.size()] : '\0';
    if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n') break;
    at = block.find(open, at + 1);
  }
  if (at == std::string::npos) return "-";
  const std::size_t tagEnd = block.find('>', at);
  if (tagEnd == std::string::npos) return "-";
  // A self-closing element such as "<is_download/>" has no text: empty, not "-".
  if (block[tagEnd - 1] == '/') return std::string();
  const std::size_t close = block.find("</" + name, tagEnd);
  if (close == std::string::npos) return "-";
  return unescaped(trimmed(block.substr(tagEnd + 1, close - tagEnd - 1)));
}

std::string attributeText(const std::string& tag, const std::string& name) {
  // The name must follow whitespace, so looking up "name" skips "file_name=" or "rename="; single
  // or double quotes both work, and an unclosed quote gives an empty text.
  for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' && tag[at - 1] != '\r')) continue;
    std::size_t equals = at + name.size();
    while (equals < tag.size() && (tag[equals] == ' ' || tag[equals] == '\t')) ++equals;
    if (equals >= tag.size() || tag[equals] != '=') continue;
    std::size_t quote = equals + 1;
    while (quote < tag.size() && (tag[quote] == ' ' || tag[quote] == '\t')) ++quote;
    if (quote >= tag.size() || (tag[quote] != '"' && tag[quote] != '\'')) continue;
    const std::size_t end = tag.find(tag[quote], quote + 1);
    if (end == std::string::npos) return std::string();
    return unescaped(tag.substr(quote + 1, end - quote - 1));
  }
  return std::string();
}

}  // namespace

std::vector<PartitionDecision> scatterDecisions(const std::string& xml) {
  std::vector<PartitionDecision> decisions;
  const std::string open = "<partition_index";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const std::size_t tagEnd = xml.find('>', at);
    // Without a closing '>' nothing after it can be parsed, so the scan stops there.
    if (tagEnd == std::string::npos) break;
    PartitionDecision decision;
    decision.name = attributeText(xml.substr(at, tagEnd - at), "name");
    std::string block;
    // A self-closing partition leaves the block empty, so both of its children report "-".
    if (xml[tagEnd - 1] != '/') {
      const std::size_t close = xml.find("</partition_index", tagEnd);
      block = xml.substr(tagEnd + 1, close == std::string::npos ? std::string::npos : close - tagEnd - 1);
    }
    decision.fileName = elementText(block, "file_name");
    decision.isDownload = elementText(block, "is_download");
    decisions.push_back(decision);
  }
  return decisions;
}

}  // namespace imagematch_check

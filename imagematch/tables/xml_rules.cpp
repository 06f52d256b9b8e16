/*
 * Wraps tinyxml2 so the table readers can chain lookups without null checks. Each helper accepts a
 * null element and yields null or empty text, and loadTable opens a file after converting its path
 * with os::hostPath.
 */
#include "imagematch/tables/xml_rules.h"

#include "os/file.h"

namespace imagematch {

bool loadTable(const std::string& path, tinyxml2::XMLDocument& doc) {
  return doc.LoadFile(os::hostPath(path).c_str()) == tinyxml2::XML_SUCCESS;
}

const tinyxml2::XMLElement* rootOf(const tinyxml2::XMLDocument& doc) { return doc.FirstChildElement(); }

const tinyxml2::XMLElement* firstChild(const tinyxml2::XMLElement* parent, const char* name) {
  return parent ? parent->FirstChildElement(name) : nullptr;
}

std::string attributeOf(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element ? element->Attribute(name) : nullptr;
  return value ? std::string(value) : std::string();
}

bool hasAttribute(const tinyxml2::XMLElement* element, const char* name) {
  return element && element->Attribute(name) != nullptr;
}

std::string textOf(const tinyxml2::XMLElement* element) {
  if (!element) return {};
  const tinyxml2::XMLNode* first = element->FirstChild();
  const tinyxml2::XMLText* text = first ? first->ToText() : nullptr;
  // Only a text node as the very first child counts, so an element whose text follows a comment or
  // a child element reads as empty.
  return text && text->Value() ? std::string(text->Value()) : std::string();
}

}  // namespace imagematch

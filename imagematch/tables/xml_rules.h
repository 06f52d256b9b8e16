#pragma once
// The reading rules every table of the library follows:
// - the root is the document's first element, whatever its name;
// - "the first child named N" is the first child element with exactly that name;
// - a list of N is the first child named N and every element sibling after it, whatever its
//   name (a stray element inside a list is visited like the others);
// - attribute names match exactly; a missing attribute reads as empty text;
// - an element's text is its first child when that is a text node, else empty.
#include <string>

#include <tinyxml2.h>

namespace imagematch {

// Loads a table by its Windows-style path; true when it parsed.
bool loadTable(const std::string& path, tinyxml2::XMLDocument& doc);

const tinyxml2::XMLElement* rootOf(const tinyxml2::XMLDocument& doc);
const tinyxml2::XMLElement* firstChild(const tinyxml2::XMLElement* parent, const char* name);
// The element after this one in a list.
inline const tinyxml2::XMLElement* nextInList(const tinyxml2::XMLElement* element) {
  return element->NextSiblingElement();
}
std::string attributeOf(const tinyxml2::XMLElement* element, const char* name);
bool hasAttribute(const tinyxml2::XMLElement* element, const char* name);
std::string textOf(const tinyxml2::XMLElement* element);

}  // namespace imagematch

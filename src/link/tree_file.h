// The device tree file "QorTree.xml": a minimal element model, the writer that
// produces the file's exact text, and the expat-based reader.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor {

// One element with its attributes in document order. The tree file nests three
// levels (root, port, dev); the reader keeps no more than that.
struct TXmlNode {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attrs;
  std::vector<TXmlNode> Children;

  // The value of the attribute, or nullptr when the element has none of that name.
  const std::string* Attr(std::string_view aName) const;
  // Appends an attribute; the writer keeps the order in which they were added.
  void AddAttr(std::string aName, std::string aValue);
  TXmlNode& AddChild(std::string aName);
};

// Elements nested deeper than this are skipped by the reader.
constexpr int kXmlMaxDepth = 3;

// The file text: declaration without encoding, CR LF line ends, two spaces per
// level, empty-element tags for childless elements, and LF, CR, TAB, '"', '&',
// '<', '>' in attribute values as decimal character references.
std::string WriteXmlText(const TXmlNode& aRoot);
// Parses a whole document; raises EQor with the parser's message and line when the
// text is not well-formed XML.
TXmlNode ParseXmlText(std::string_view aText);

// File forms of the two above. Writing goes through a temporary file that replaces
// the old one only when complete, so a failed save never leaves half a tree file.
void WriteXmlFile(const std::string& aFileName, const TXmlNode& aRoot);
TXmlNode ReadXmlFile(const std::string& aFileName);

}  // namespace qor

#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace GenApi {

// One element of a parsed description. Names point into the source text,
// which must outlive the tree; texts are decoded copies.
struct CXmlElement {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string>> attributes;
    std::string text;
    std::vector<CXmlElement> children;
    unsigned line = 0;

    const std::string* FindAttribute(std::string_view attributeName) const;
};

// Strict reader for the subset of XML that register descriptions use:
// no DTD, only the predefined entities and numeric character references.
class CXmlReader {
public:
    static constexpr unsigned MaxDepth = 64;
    // Throws GenICam::RuntimeException naming the line and the problem.
    static CXmlElement Parse(std::string_view source);
};

} // namespace GenApi

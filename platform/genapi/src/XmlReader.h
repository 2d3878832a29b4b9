#pragma once
#include "TextArena.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace GenApi {

// One element of a parsed description. Names and texts point into the
// source text, or into the parse's arena where references were decoded or
// pieces joined; both must outlive the tree.
struct CXmlElement {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    std::string_view text;
    std::vector<CXmlElement> children;
    unsigned line = 0;

    const std::string_view* FindAttribute(std::string_view attributeName) const;
};

// Strict reader for the subset of XML that register descriptions use:
// no DTD, only the predefined entities and numeric character references.
class CXmlReader {
public:
    static constexpr unsigned MaxDepth = 64;
    // Throws GenICam::RuntimeException naming the line and the problem.
    static CXmlElement Parse(std::string_view source, CTextArena& decoded);
    // Hands each child of the root to the callback as soon as it is read,
    // with the root's name and attributes, and keeps none of them: a large
    // description is never held as a whole tree. Returns the root alone.
    using TChildHandler = std::function<void(const CXmlElement& root, const CXmlElement& child)>;
    static CXmlElement Parse(std::string_view source, CTextArena& decoded, const TChildHandler& onRootChild);
};

} // namespace GenApi

#pragma once
// The GenApi 1.1 schema's content model: the child elements each node kind
// may hold, in order and with their counts. Our loader stays lenient about
// order; other consumers refuse a description whose children break it.
#include "XmlReader.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CContentModel {
public:
    // The node kinds of the schema with their children as an expression:
    // names in order, "X?" "X*" "X+", "(A | B)" alternatives, "( ... )" groups.
    static const CContentModel& Schema();

    explicit CContentModel(const std::map<std::string, std::string>& expressions);
    ~CContentModel();

    bool Knows(std::string_view kind) const;
    // True when the names match the kind's expression as a whole.
    bool Accepts(std::string_view kind, const std::vector<std::string_view>& children) const;
    // Checks every node of a parsed description, nested ones included;
    // one "kind 'name' at line N: children" line per node that breaks order.
    std::vector<std::string> Violations(const GenApi::CXmlElement& root) const;

    // One parsed expression.
    struct CTerm;

private:
    std::map<std::string, std::unique_ptr<CTerm>, std::less<>> m_kinds;

    void __Check(const GenApi::CXmlElement& node, std::vector<std::string>& violations) const;
};

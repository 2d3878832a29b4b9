#pragma once
#include "NodeBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GenApi {

class CNodeMap;

// What node kinds need from the builder while they read their properties.
class CBuildContext {
public:
    virtual ~CBuildContext() = default;
    // Creates a node nested in another: an enumeration entry (named) or an
    // address formula inside a register (unnamed, owned by the map).
    virtual CNodeBase* CreateChildNode(const CXmlElement& element, std::string_view name, bool named) = 0;
    // Keeps a text until the map is built: for what only finalizing needs.
    virtual std::string_view KeepWhileBuilding(std::string_view text) = 0;
};

// Property readers; each fails through the node with a message naming the
// node, the element and the offending text.
int64_t ReadInt(const CNodeBase& node, const CXmlElement& property);
double ReadFloat(const CNodeBase& node, const CXmlElement& property);
std::string ReadText(const CXmlElement& property);
CNodeLink ReadLink(const CNodeBase& node, const CXmlElement& property);
int64_t ReadIntAttribute(const CNodeBase& node, const CXmlElement& property, const char* attribute);
// Matches one of the given words and returns its index.
int ReadKeyword(const CNodeBase& node, const CXmlElement& property, const std::vector<const char*>& words);

// Slope and IsLinear describe a converter for tools; checked, not used.
bool SkipConverterHint(const CNodeBase& node, const CXmlElement& property);

ERepresentation ReadRepresentation(const CNodeBase& node, const CXmlElement& property);
EAccessMode ReadAccessMode(const CNodeBase& node, const CXmlElement& property);

bool ParseIntText(const std::string& text, int64_t& value);
bool ParseFloatText(const std::string& text, double& value);
std::string FormatFloat(double value);
// IPV4Address "192.168.77.2" and MACAddress "00:11:22:33:44:55", the value's
// low bytes with the most significant first.
bool ParseAddressText(ERepresentation representation, const std::string& text, int64_t& value);
std::string FormatAddress(ERepresentation representation, int64_t value);

} // namespace GenApi

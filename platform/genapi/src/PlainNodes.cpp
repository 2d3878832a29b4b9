/*
 * Builds and runs the node kinds that need little behaviour of their own: their elements are
 * checked against a word list per kind, and few of them have any effect. CreatePlainNode picks the
 * class and the list, Allows consults the list, Parse turns elements into child nodes or links,
 * and CollectLinks then hands out the links. A value read either gives a constant or throws,
 * except for ConfRom, which works as a register.
 */
#include "PlainNodes.h"

#include "PropertyParsing.h"

#include <GenICam/GCException.h>

#include <cctype>
#include <cstring>

namespace GenApi {

namespace {

// The trailing space matters: adjacent literals are joined, and without it Listed would see
// "pCastAliaspInvalidator" as one word.
#define ZV_COMMON                                                                                                     \
    "Extension ToolTip Description DisplayName Visibility DocuURL IsDeprecated EventID pIsImplemented pIsAvailable " \
    "pIsLocked pBlockPolling ImposedAccessMode pError pAlias pCastAlias "

const char* const NodeElements = ZV_COMMON "pInvalidator";
const char* const ConfRomElements = ZV_COMMON "pInvalidator Unit Address IntSwissKnife pAddress Length pPort TextDesc IntKey";
const char* const KeyElements = "p1212Parser Key";
const char* const AdvFeatureLockElements = ZV_COMMON "Streamable Address IntSwissKnife pAddress pIndex Length pLength "
                                                     "AccessMode pPort Cachable PollingTime pInvalidator FeatureID Timeout";
const char* const SmartFeatureElements = "FeatureID Address IntSwissKnife pAddress pPort pIsImplemented pIsAvailable";

#undef ZV_COMMON

bool IsLinkElement(std::string_view name)
{
    // The capital is what separates a link from a plain element: "pPort" is one, while
    // "p1212Parser" is not, so that element is accepted without naming a node.
    return name.size() > 1 && name[0] == 'p' && std::isupper(static_cast<unsigned char>(name[1]));
}

// Compares whole words, so "Length" does not match inside "pLength". The lists must keep single
// spaces between words.
bool Listed(std::string_view list, std::string_view element)
{
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(' ', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (list.substr(start, end - start) == element)
            return true;
        start = end + 1;
    }
    return false;
}

// A TextDesc or IntKey inside a ConfRom is a node of the map.
void CreateKeyNode(CNodeBase& owner, const CXmlElement& p, CBuildContext& context)
{
    // A missing and an empty name are refused alike, because the child is created as a named node.
    const std::string_view* name = p.FindAttribute("Name");
    if (!name || name->empty())
        owner._Fail("<" + std::string(p.name) + "> has no Name");
    context.CreateChildNode(p, *name, true);
}

// Being noreturn lets the value getters below end in this call without a return statement.
[[noreturn]] void RefuseBusRead(const CNodeBase& node)
{
    throw GenICam::AccessException(node._Quoted() + " reads the IEEE 1394 configuration ROM, which this bus does not have");
}

} // namespace

bool CPlainParts::Allows(std::string_view element) const { return Listed(m_elements, element); }

// Reached for the kind's own elements only (see Allows).
void CPlainParts::Parse(CNodeBase& owner, const CXmlElement& p, CBuildContext& context)
{
    if (p.name == "IntSwissKnife")
        context.CreateChildNode(p, std::string(owner.Name()) + "#Address", false);
    else if (p.name == "TextDesc" || p.name == "IntKey")
        CreateKeyNode(owner, p, context);
    else if (IsLinkElement(p.name))
        m_links.emplace_back(std::string(p.name), ReadLink(owner, p));
}

void CPlainParts::CollectLinks(std::vector<CLinkRef>& links)
{
    // The pointers lead into m_links, so collecting has to come after the last Parse: another
    // entry could move the vector's elements and leave them dangling.
    for (auto& [element, link] : m_links)
        links.push_back({&link, ELinkRole::Reading, element.c_str()});
}

// Kind and list are passed as literals or constants because CPlainParts stores the bare pointers
// and copies nothing. ConfRom gets no list here, as its class uses ConfRomElements itself.
std::unique_ptr<CNodeBase> CreatePlainNode(CNodeMap& map, std::string_view kind, std::string_view name)
{
    if (kind == "Node") return std::make_unique<CPlainNode>(map, name, "Node", NodeElements);
    if (kind == "ConfRom") return std::make_unique<CConfRomNode>(map, name);
    if (kind == "TextDesc") return std::make_unique<CTextDescNode>(map, name, "TextDesc", KeyElements);
    if (kind == "IntKey") return std::make_unique<CPlainIntegerNode>(map, name, "IntKey", KeyElements);
    if (kind == "AdvFeatureLock")
        return std::make_unique<CPlainIntegerNode>(map, name, "AdvFeatureLock", AdvFeatureLockElements);
    if (kind == "SmartFeature") return std::make_unique<CPlainIntegerNode>(map, name, "SmartFeature", SmartFeatureElements);
    return nullptr;
}

int64_t CPlainIntegerNode::_DoGetValue(bool)
{
    // Compares the text, since equal literals need not share an address.
    if (std::strcmp(m_parts.Kind(), "AdvFeatureLock") == 0)
        return 1;
    RefuseBusRead(*this);
}

bool CPlainIntegerNode::__IsKey() const { return std::strcmp(m_parts.Kind(), "IntKey") == 0; }

std::string CTextDescNode::_DoGetText(bool) { RefuseBusRead(*this); }

bool CConfRomNode::_DoAllowsElement(std::string_view element) const { return Listed(ConfRomElements, element); }

bool CConfRomNode::_DoParseProperty(const CXmlElement& p, CBuildContext& context)
{
    // Keys become nodes and Unit is accepted without effect; the remaining listed elements are
    // register properties and go to the base class.
    if (p.name == "TextDesc" || p.name == "IntKey")
        CreateKeyNode(*this, p, context);
    else if (p.name != "Unit")
        return CRegisterNode::_DoParseProperty(p, context);
    return true;
}

} // namespace GenApi

#include "PlainNodes.h"

#include "PropertyParsing.h"

#include <cctype>
#include <cstring>

namespace GenApi {

namespace {

#define ZV_COMMON                                                                                                     \
    "Extension ToolTip Description DisplayName Visibility DocuURL IsDeprecated EventID pIsImplemented pIsAvailable " \
    "pIsLocked pBlockPolling ImposedAccessMode pError pAlias pCastAlias "

struct CPlainKind {
    const char* kind;
    const char* elements;
    EAccessMode access;
};

const CPlainKind PlainKinds[] = {
    {"Node", ZV_COMMON "pInvalidator", RO},
    {"ConfRom", ZV_COMMON "pInvalidator Unit Address IntSwissKnife pAddress Length pPort TextDesc IntKey", NI},
    {"TextDesc", "p1212Parser Key", NI},
    {"IntKey", "p1212Parser Key", NI},
    {"AdvFeatureLock", ZV_COMMON "Streamable Address IntSwissKnife pAddress pIndex Length pLength AccessMode pPort "
                                 "Cachable PollingTime pInvalidator FeatureID Timeout", NI},
    {"SmartFeature", "FeatureID Address IntSwissKnife pAddress pPort pIsImplemented pIsAvailable", NI},
};

#undef ZV_COMMON

bool IsLinkElement(std::string_view name)
{
    return name.size() > 1 && name[0] == 'p' && std::isupper(static_cast<unsigned char>(name[1]));
}

} // namespace

CPlainNode::CPlainNode(CNodeMap& map, std::string_view name, const char* kind, const char* elements, EAccessMode access)
    : CNodeBase(map, name), m_kind(kind), m_elements(elements), m_access(access)
{
}

std::unique_ptr<CPlainNode> CPlainNode::Create(CNodeMap& map, std::string_view kind, std::string_view name)
{
    for (const CPlainKind& plain : PlainKinds)
        if (kind == plain.kind)
            return std::unique_ptr<CPlainNode>(new CPlainNode(map, name, plain.kind, plain.elements, plain.access));
    return nullptr;
}

bool CPlainNode::_DoAllowsElement(std::string_view element) const
{
    std::string_view list = m_elements;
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

// Reached for the kind's own elements only (see _DoAllowsElement): links
// are kept to be checked, nested nodes are built, the rest carries nothing
// this layer uses.
bool CPlainNode::_DoParseProperty(const CXmlElement& p, CBuildContext& context)
{
    if (p.name == "IntSwissKnife") {
        context.CreateChildNode(p, std::string(Name()) + "#Address", false);
    } else if (p.name == "TextDesc" || p.name == "IntKey") {
        const std::string_view* name = p.FindAttribute("Name");
        if (!name || name->empty())
            _Fail("<" + std::string(p.name) + "> has no Name");
        context.CreateChildNode(p, *name, true);
    } else if (IsLinkElement(p.name)) {
        m_links.emplace_back(std::string(p.name), ReadLink(*this, p));
    }
    return true;
}

void CPlainNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    for (auto& [element, link] : m_links)
        links.push_back({&link, ELinkRole::Reading, element.c_str()});
}

} // namespace GenApi

#pragma once
#include "NodeBase.h"

#include <string_view>
#include <vector>

namespace GenApi {

// <Node>, and the kinds that describe IEEE 1394 configuration ROMs and
// feature locks (ConfRom, TextDesc, IntKey, AdvFeatureLock, SmartFeature):
// loaded with their links checked, without a value. The 1394 kinds are not
// implemented here and say so through their access mode.
class CPlainNode : public CNodeBase {
public:
    // Null when kind is not one of these kinds.
    static std::unique_ptr<CPlainNode> Create(CNodeMap& map, std::string_view kind, std::string_view name);

    const char* _KindName() const override { return m_kind; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }

protected:
    EAccessMode _DoGetBaseAccess() const override { return m_access; }
    bool _DoAllowsElement(std::string_view element) const override;
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;

private:
    CPlainNode(CNodeMap& map, std::string_view name, const char* kind, const char* elements, EAccessMode access);

    const char* m_kind;
    const char* m_elements;  // the schema's elements of the kind, space-separated
    EAccessMode m_access;
    std::vector<std::pair<std::string, CNodeLink>> m_links;  // element, link
};

} // namespace GenApi

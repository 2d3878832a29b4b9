#pragma once
#include "IntegerNodes.h"
#include "NodeBase.h"
#include "ValueNodes.h"

#include <memory>
#include <string_view>
#include <vector>

namespace GenApi {

// The schema's elements of a kind that this layer only checks: links are
// resolved, nested nodes built, the rest carries nothing used here.
class CPlainParts {
public:
    CPlainParts(const char* kind, const char* elements) : m_kind(kind), m_elements(elements) {}
    const char* Kind() const { return m_kind; }
    bool Allows(std::string_view element) const;
    void Parse(CNodeBase& owner, const CXmlElement& property, CBuildContext& context);
    void CollectLinks(std::vector<CLinkRef>& links);

private:
    const char* m_kind;
    const char* m_elements;  // space-separated
    std::vector<std::pair<std::string, CNodeLink>> m_links;  // element, link
};

// <Node>, and the kinds that describe IEEE 1394 configuration ROMs and
// feature locks (ConfRom, TextDesc, IntKey, AdvFeatureLock, SmartFeature),
// with the interfaces those kinds have. Null when kind is none of these.
std::unique_ptr<CNodeBase> CreatePlainNode(CNodeMap& map, std::string_view kind, std::string_view name);

// A read-only node of such a kind over the interface TBase gives it.
template <class TBase>
class CPlainKind : public TBase {
public:
    CPlainKind(CNodeMap& map, std::string_view name, const char* kind, const char* elements)
        : TBase(map, name), m_parts(kind, elements)
    {
    }
    const char* _KindName() const override { return m_parts.Kind(); }

protected:
    EAccessMode _DoGetBaseAccess() const override { return RO; }
    bool _DoAllowsElement(std::string_view element) const override { return m_parts.Allows(element); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override
    {
        m_parts.Parse(*this, property, context);
        return true;
    }
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_parts.CollectLinks(links); }

    CPlainParts m_parts;
};

// <Node>: a node without a value.
class CPlainNode : public CPlainKind<CNodeBase> {
public:
    using CPlainKind::CPlainKind;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
};

// AdvFeatureLock reads 1, the lock being open; SmartFeature and IntKey read
// through the IEEE 1394 bus, which no transport here has. Their limits are
// the reference's: from 0, and a key's 24 bits, shown linearly.
class CPlainIntegerNode : public CPlainKind<CIntegerNodeBase> {
public:
    using CPlainKind::CPlainKind;
    ERepresentation GetRepresentation() override { return __IsKey() ? Linear : m_representation; }

protected:
    int64_t _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(int64_t, bool) override { _CheckWritable(); }
    int64_t _DoGetMin() override { return 0; }
    int64_t _DoGetMax() override { return __IsKey() ? 0xFFFFFF : CPlainKind::_DoGetMax(); }

private:
    bool __IsKey() const;
};

// TextDesc: a text of the IEEE 1394 configuration ROM.
class CTextDescNode : public CPlainKind<CStringNodeBase> {
public:
    using CPlainKind::CPlainKind;

protected:
    std::string _DoGetText(bool) override;
    void _DoSetText(const std::string&) override { _CheckWritable(); }
    int64_t _DoGetMaxLength() override { return 0; }
};

// ConfRom: the configuration ROM as a read-only register; its TextDesc and
// IntKey entries are nodes of their own.
class CConfRomNode : public CRegisterNode {
public:
    using CRegisterNode::CRegisterNode;
    const char* _KindName() const override { return "ConfRom"; }
    // The text the reference gives a ROM.
    gcstring ToString(bool = false, bool = false) override { return "CIEEE1212Parser: -"; }

protected:
    EAccessMode _DoGetBaseAccess() const override { return CombineAccess(m_register.Access(), RO); }
    bool _DoAllowsElement(std::string_view element) const override;
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
};

} // namespace GenApi

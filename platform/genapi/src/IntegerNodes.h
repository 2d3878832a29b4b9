/*
 * Builds the integer-valued node kinds from one shared base and thin concrete classes. Links and
 * formulas enter through _GetInt, _SetInt and _SetFloat; the first two go straight to the checked
 * read and write inherited from the number base, while limits and step come from virtual _Do
 * hooks. The register-backed kind supplies its own value and range hooks; the formula and
 * converter kinds build on number templates and add just a kind name.
 */
#pragma once
#include "FormulaVariables.h"
#include "NodeBase.h"
#include "NumberNodes.h"
#include "RegisterBacked.h"
#include "ValueSource.h"

#include <GenApi/IInteger.h>

namespace GenApi {

// Presentation, range and increment rules of every integer-valued node kind.
class CIntegerNodeBase : public CNumberNodeBase<IInteger, int64_t> {
public:
    using CNumberNodeBase::CNumberNodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;

    EIncMode GetIncMode() override { return fixedIncrement; }
    int64_t GetInc() override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return std::string(m_unit); }

    int64_t _GetInt(bool verify, bool ignoreCache) override { return _GetChecked(verify, ignoreCache); }
    void _SetInt(int64_t value, bool verify) override { _SetChecked(value, verify); }
    void _SetFloat(double value, bool verify) override;
    void _CheckIntWrite(int64_t value) override
    {
        // Access is tested before range, so a node that cannot be written reports that even when
        // the value is out of range too.
        _CheckWritable();
        _DoCheckRange(value);
    }
    int64_t _GetIntMin() override { return _DoGetMin(); }
    int64_t _GetIntMax() override { return _DoGetMax(); }
    int64_t _GetIntInc() override { return _DoGetInc(); }

protected:
    // A kind without a step of its own keeps 1; _GetIntInc hands on whatever an override returns.
    virtual int64_t _DoGetInc() { return 1; }
    void _DoCheckRange(int64_t value) override;
    bool _ParsePresentation(const CXmlElement& property);

    ERepresentation m_representation = PureNumber;
    // A view owns nothing, so the text behind it has to live as long as the node.
    std::string_view m_unit;

private:
    int64_t __OntoGrid(int64_t value);
};

// <Integer>
class CIntegerNode : public CNumberValueNode<CIntegerNodeBase, int64_t> {
public:
    using CNumberValueNode::CNumberValueNode;
    const char* _KindName() const override { return "Integer"; }

protected:
    int64_t _DoGetInc() override;
    // ValidValueSet lists the values a tool may offer; the range rules stay.
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override
    {
        // Returning true claims the element before the base parser sees it, and stores nothing.
        return property.name == "ValidValueSet" || CNumberValueNode::_DoParseProperty(property, context);
    }
};

// <IntReg>, and with a bit field <MaskedIntReg> and <StructEntry>.
class CIntRegNode : public CRegisterBacked<CIntegerNodeBase> {
public:
    CIntRegNode(CNodeMap& map, std::string_view name, bool masked);
    const char* _KindName() const override { return m_masked ? "MaskedIntReg" : "IntReg"; }
    void _DoFinalize() override;

protected:
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    int64_t _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(int64_t value, bool verify) override;
    int64_t _DoGetMin() override;
    int64_t _DoGetMax() override;

private:
    // Both ends count: bits 4 to 7 give 7 - 4 + 1 = 4. The defaults 0 and 63 give 64, a width by
    // which a 64-bit value must not be shifted.
    unsigned __Width() const { return m_highBit - m_lowBit + 1; }
    void __ResolveBits(size_t length);

    bool m_masked;
    ESign m_sign = Unsigned;
    int64_t m_lsb = -1, m_msb = -1;
    unsigned m_lowBit = 0, m_highBit = 63;
};

// <IntSwissKnife>
class CIntSwissKnifeNode : public CNumberSwissKnifeNode<CIntegerNodeBase, int64_t> {
public:
    using CNumberSwissKnifeNode::CNumberSwissKnifeNode;
    const char* _KindName() const override { return "IntSwissKnife"; }
};

// <IntConverter>
class CIntConverterNode : public CNumberConverterNode<CIntegerNodeBase, int64_t> {
public:
    using CNumberConverterNode::CNumberConverterNode;
    const char* _KindName() const override { return "IntConverter"; }
};

} // namespace GenApi

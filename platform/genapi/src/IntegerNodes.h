#pragma once
#include "FormulaVariables.h"
#include "NodeBase.h"
#include "RegisterAccess.h"
#include "ValueSource.h"

#include <GenApi/IInteger.h>
#include <GenApi/ISelector.h>

namespace GenApi {

// Access, range and increment rules of every integer-valued node kind.
class CIntegerNodeBase : public CNodeBase, public IInteger, public ISelector {
public:
    using CNodeBase::CNodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    void SetValue(int64_t value, bool verify = true) override;
    int64_t GetValue(bool verify = false, bool ignoreCache = false) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    EIncMode GetIncMode() override { return fixedIncrement; }
    int64_t GetInc() override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return m_unit; }

    bool IsSelector() const override { return _HasSelected(); }
    void GetSelectedFeatures(FeatureList_t& features) const override { _GetSelected(features); }
    void GetSelectingFeatures(FeatureList_t& features) const override { _GetSelecting(features); }

    int64_t _GetInt(bool verify, bool ignoreCache) override;
    void _SetInt(int64_t value, bool verify) override;
    int64_t _GetIntMin() override { return _DoGetMin(); }
    int64_t _GetIntMax() override { return _DoGetMax(); }
    int64_t _GetIntInc() override { return _DoGetInc(); }

protected:
    virtual int64_t _DoGetValue(bool ignoreCache) = 0;
    virtual void _DoSetValue(int64_t value, bool verify) = 0;
    virtual int64_t _DoGetMin() = 0;
    virtual int64_t _DoGetMax() = 0;
    virtual int64_t _DoGetInc() { return 1; }
    bool _ParsePresentation(const CXmlElement& property);
    void __CheckRange(int64_t value);

    ERepresentation m_representation = PureNumber;
    std::string m_unit;
};

// <Integer>
class CIntegerNode : public CIntegerNodeBase {
public:
    CIntegerNode(CNodeMap& map, std::string name);
    const char* _KindName() const override { return "Integer"; }
    void _DoFinalize() override;

protected:
    EAccessMode _DoGetBaseAccess() const override;
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;
    int64_t _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(int64_t value, bool verify) override;
    int64_t _DoGetMin() override;
    int64_t _DoGetMax() override;
    int64_t _DoGetInc() override;

private:
    mutable CValueSource<int64_t> m_value{"Value"};
    CValueSource<int64_t> m_min{"Min"}, m_max{"Max"}, m_inc{"Inc"};
};

// <IntReg>, and with a bit field <MaskedIntReg> and <StructEntry>.
class CIntRegNode : public CIntegerNodeBase {
public:
    CIntRegNode(CNodeMap& map, std::string name, bool masked);
    const char* _KindName() const override { return m_masked ? "MaskedIntReg" : "IntReg"; }
    void _DoFinalize() override;
    CRegisterAccess* _Register() override { return &m_register; }

protected:
    EAccessMode _DoGetBaseAccess() const override { return m_register.Access(); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_register.CollectLinks(links); }
    int64_t _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(int64_t value, bool verify) override;
    int64_t _DoGetMin() override;
    int64_t _DoGetMax() override;

private:
    unsigned __Width() const { return m_highBit - m_lowBit + 1; }
    void __ResolveBits(size_t length);

    bool m_masked;
    CRegisterAccess m_register;
    ESign m_sign = Unsigned;
    int64_t m_lsb = -1, m_msb = -1;
    unsigned m_lowBit = 0, m_highBit = 63;
};

// <IntSwissKnife>
class CIntSwissKnifeNode : public CIntegerNodeBase {
public:
    using CIntegerNodeBase::CIntegerNodeBase;
    const char* _KindName() const override { return "IntSwissKnife"; }
    void _DoFinalize() override;

protected:
    EAccessMode _DoGetBaseAccess() const override { return RO; }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_variables.CollectLinks(links); }
    int64_t _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(int64_t value, bool verify) override;
    int64_t _DoGetMin() override;
    int64_t _DoGetMax() override;

private:
    CFormulaVariables m_variables;
    std::string m_formulaText;
    CFormula m_formula;
};

// <IntConverter>
class CIntConverterNode : public CIntegerNodeBase {
public:
    using CIntegerNodeBase::CIntegerNodeBase;
    const char* _KindName() const override { return "IntConverter"; }
    void _DoFinalize() override;

protected:
    EAccessMode _DoGetBaseAccess() const override { return m_pValue.node->_Access(); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;
    int64_t _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(int64_t value, bool verify) override;
    int64_t _DoGetMin() override;
    int64_t _DoGetMax() override;

private:
    int64_t __ConvertFrom(int64_t target);

    CFormulaVariables m_variables;
    std::string m_toText, m_fromText;
    CFormula m_formulaTo, m_formulaFrom;
    CNodeLink m_pValue;
};

} // namespace GenApi

#pragma once
#include "FormulaVariables.h"
#include "NodeBase.h"
#include "RegisterAccess.h"
#include "ValueSource.h"

#include <GenApi/IFloat.h>

namespace GenApi {

// Access, range and increment rules of every float-valued node kind.
class CFloatNodeBase : public CNodeBase, public IFloat {
public:
    using CNodeBase::CNodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    void SetValue(double value, bool verify = true) override;
    double GetValue(bool verify = false, bool ignoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return m_unit; }
    EDisplayNotation GetDisplayNotation() const override { return m_notation; }
    int64_t GetDisplayPrecision() const override { return m_precision; }

    double _GetFloat(bool verify, bool ignoreCache) override;
    void _SetFloat(double value, bool verify) override;
    int64_t _GetInt(bool verify, bool ignoreCache) override;
    void _SetInt(int64_t value, bool verify) override { _SetFloat(static_cast<double>(value), verify); }
    double _GetFloatMin() override { return _DoGetMin(); }
    double _GetFloatMax() override { return _DoGetMax(); }
    int64_t _GetIntMin() override;
    int64_t _GetIntMax() override;

protected:
    virtual double _DoGetValue(bool ignoreCache) = 0;
    virtual void _DoSetValue(double value, bool verify) = 0;
    virtual double _DoGetMin();
    virtual double _DoGetMax();
    virtual bool _DoHasInc() { return false; }
    virtual double _DoGetInc() { return 0; }
    bool _ParsePresentation(const CXmlElement& property);

private:
    void __CheckRange(double value);

    ERepresentation m_representation = PureNumber;
    std::string m_unit;
    EDisplayNotation m_notation = fnAutomatic;
    int64_t m_precision = 6;
};

// <Float>
class CFloatNode : public CFloatNodeBase {
public:
    CFloatNode(CNodeMap& map, std::string name);
    const char* _KindName() const override { return "Float"; }
    void _DoFinalize() override;

protected:
    EAccessMode _DoGetBaseAccess() const override;
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;
    double _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(double value, bool verify) override;
    double _DoGetMin() override;
    double _DoGetMax() override;
    bool _DoHasInc() override { return m_inc.IsDefined(); }
    double _DoGetInc() override { return m_inc.Get(*this, false, false); }

private:
    mutable CValueSource<double> m_value{"Value"};
    CValueSource<double> m_min{"Min"}, m_max{"Max"}, m_inc{"Inc"};
};

// <FloatReg>: IEEE single or double precision in a register.
class CFloatRegNode : public CFloatNodeBase {
public:
    using CFloatNodeBase::CFloatNodeBase;
    const char* _KindName() const override { return "FloatReg"; }
    void _DoFinalize() override;
    CRegisterAccess* _Register() override { return &m_register; }

protected:
    EAccessMode _DoGetBaseAccess() const override { return m_register.Access(); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_register.CollectLinks(links); }
    double _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(double value, bool verify) override;

private:
    CRegisterAccess m_register;
};

// <SwissKnife>
class CSwissKnifeNode : public CFloatNodeBase {
public:
    using CFloatNodeBase::CFloatNodeBase;
    const char* _KindName() const override { return "SwissKnife"; }
    void _DoFinalize() override;

protected:
    EAccessMode _DoGetBaseAccess() const override { return RO; }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_variables.CollectLinks(links); }
    double _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(double, bool) override { _CheckWritable(); }

private:
    CFormulaVariables m_variables;
    std::string m_formulaText;
    CFormula m_formula;
};

// <Converter>
class CConverterNode : public CFloatNodeBase {
public:
    using CFloatNodeBase::CFloatNodeBase;
    const char* _KindName() const override { return "Converter"; }
    void _DoFinalize() override;

protected:
    EAccessMode _DoGetBaseAccess() const override { return m_pValue.node->_Access(); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;
    double _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(double value, bool verify) override;
    double _DoGetMin() override;
    double _DoGetMax() override;

private:
    double __ConvertFrom(double target);

    CFormulaVariables m_variables;
    std::string m_toText, m_fromText;
    CFormula m_formulaTo, m_formulaFrom;
    CNodeLink m_pValue;
};

} // namespace GenApi

/*
 * Declares the float-valued nodes in layers: a common base with presentation, range and increment
 * rules, and on it node kinds that differ in where the value comes from, such as a register or a
 * formula. The base turns integer and float access by other nodes into checked float reads and
 * writes, and asks the derived class for value, bounds and grid through the protected virtuals.
 */
#pragma once
#include "FormulaVariables.h"
#include "NodeBase.h"
#include "NumberNodes.h"
#include "RegisterBacked.h"
#include "ValueSource.h"

#include <GenApi/IFloat.h>

namespace GenApi {

// Presentation, range and increment rules of every float-valued node kind.
class CFloatNodeBase : public CNumberNodeBase<IFloat, double> {
public:
    using CNumberNodeBase::CNumberNodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;

    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return std::string(m_unit); }
    EDisplayNotation GetDisplayNotation() const override { return m_notation; }
    int64_t GetDisplayPrecision() const override { return m_precision; }

    double _GetFloat(bool verify, bool ignoreCache) override { return _GetChecked(verify, ignoreCache); }
    void _SetFloat(double value, bool verify) override { _SetChecked(value, verify); }
    int64_t _GetInt(bool verify, bool ignoreCache) override;
    // A double holds integers exactly up to 2^53; 9007199254740993 arrives as 9007199254740992.
    void _SetInt(int64_t value, bool verify) override { _SetFloat(static_cast<double>(value), verify); }
    // Applies the checks of a write without writing. The value is snapped first, because the point
    // it lands on is what has to be in range.
    void _CheckIntWrite(int64_t value) override
    {
        _CheckWritable();
        _DoCheckRange(_DoSnapToGrid(static_cast<double>(value)));
    }
    double _GetFloatMin() override { return _DoGetMin(); }
    double _GetFloatMax() override { return _DoGetMax(); }
    int64_t _GetIntMin() override;
    int64_t _GetIntMax() override;

protected:
    // Defaults for kinds without an increment; override both together, as GetInc() asks the first
    // before it calls the second.
    virtual bool _DoHasInc() { return false; }
    virtual double _DoGetInc() { return 0; }
    void _DoCheckRange(double value) override;
    bool _ParsePresentation(const CXmlElement& property);

    // Protected, as CConverterNode looks here before it asks the converted node. The view points
    // into text held by _Keep().
    std::string_view m_unit;

private:
    ERepresentation m_representation = PureNumber;
    EDisplayNotation m_notation = fnAutomatic;
    // Digits as printf counts them: significant ones in automatic notation, decimals otherwise.
    // ToString() limits it to 0 to 17.
    int64_t m_precision = 6;
};

// <Float>
class CFloatNode : public CNumberValueNode<CFloatNodeBase, double> {
public:
    using CNumberValueNode::CNumberValueNode;
    const char* _KindName() const override { return "Float"; }

protected:
    // Over an integer, the integer's grid applies.
    bool _DoHasInc() override;
    double _DoGetInc() override;
    double _DoSnapToGrid(double value) override;
};

// <FloatReg>: IEEE single or double precision in a register.
class CFloatRegNode : public CRegisterBacked<CFloatNodeBase> {
public:
    using CRegisterBacked::CRegisterBacked;
    const char* _KindName() const override { return "FloatReg"; }

protected:
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    double _DoGetValue(bool ignoreCache) override;
    void _DoSetValue(double value, bool verify) override;
    // What the register's precision can hold.
    double _DoGetMin() override { return -__Largest(); }
    double _DoGetMax() override { return __Largest(); }

private:
    // Asks for the register length on each call, as nothing here fixes it to 4 or 8.
    double __Largest();
};

// <SwissKnife>
class CSwissKnifeNode : public CNumberSwissKnifeNode<CFloatNodeBase, double> {
public:
    using CNumberSwissKnifeNode::CNumberSwissKnifeNode;
    const char* _KindName() const override { return "SwissKnife"; }
};

// <Converter>
class CConverterNode : public CNumberConverterNode<CFloatNodeBase, double> {
public:
    using CNumberConverterNode::CNumberConverterNode;
    const char* _KindName() const override { return "Converter"; }
    // Without a unit of its own, that of the value it converts.
    gcstring GetUnit() const override;
};

} // namespace GenApi

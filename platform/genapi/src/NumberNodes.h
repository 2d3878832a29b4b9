/*
 * Gives integer and float nodes one implementation of their checked access and of three kinds of
 * node: a value with bounds, a formula over other nodes, and a converter in front of another node.
 * SNumberType picks the typed node and formula calls. A public value or range call takes the map
 * lock, goes through _GetChecked or _SetChecked where a value is moved, and ends in the _Do hooks
 * that the node templates fill in. Formula results can be remembered for one epoch. The formula
 * kinds must be finalized after their links are resolved and before they are read or written.
 */
#pragma once
// What integer and float nodes share, written once for both number types.
#include "FormulaVariables.h"
#include "NodeBase.h"
#include "NodeMap.h"
#include "PropertyParsing.h"
#include "ValueSource.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace GenApi {

// How a number type is read from a linked node and computed by a formula.
template <class T>
struct SNumberType;

template <>
struct SNumberType<int64_t> {
    static constexpr int64_t Lowest = std::numeric_limits<int64_t>::min();
    static constexpr int64_t Highest = std::numeric_limits<int64_t>::max();
    static constexpr CFormula::ENumbers Numbers = CFormula::ENumbers::Integer;
    static int64_t Get(CNodeBase& node, bool ignoreCache) { return node._GetInt(false, ignoreCache); }
    static void Set(CNodeBase& node, int64_t value, bool verify) { node._SetInt(value, verify); }
    static int64_t Min(CNodeBase& node) { return node._GetIntMin(); }
    static int64_t Max(CNodeBase& node) { return node._GetIntMax(); }
    static int64_t Evaluate(CFormulaVariables& variables, const CNodeBase& owner, const CFormula& formula,
                            int64_t extra = 0)
    {
        return variables.EvaluateInt(owner, formula, extra);
    }
};

template <>
struct SNumberType<double> {
    // The negated maximum, because numeric_limits<double>::min() is the smallest positive normal
    // number, not the lowest one.
    static constexpr double Lowest = -std::numeric_limits<double>::max();
    static constexpr double Highest = std::numeric_limits<double>::max();
    static constexpr CFormula::ENumbers Numbers = CFormula::ENumbers::Floating;
    static double Get(CNodeBase& node, bool ignoreCache) { return node._GetFloat(false, ignoreCache); }
    static void Set(CNodeBase& node, double value, bool verify) { node._SetFloat(value, verify); }
    static double Min(CNodeBase& node) { return node._GetFloatMin(); }
    static double Max(CNodeBase& node) { return node._GetFloatMax(); }
    static double Evaluate(CFormulaVariables& variables, const CNodeBase& owner, const CFormula& formula,
                           double extra = 0)
    {
        return variables.EvaluateFloat(owner, formula, extra);
    }
};

// The point of the grid origin + k * increment at or below the value; the
// value must not lie below the origin.
inline int64_t GridPointAtOrBelow(int64_t value, int64_t origin, int64_t increment)
{
    // Unsigned arithmetic keeps the distance right even where value - origin would overflow
    // int64_t, as between its two ends. With value 17, origin 10 and increment 4 the offset is 7 %
    // 4 = 3 and the result 14. The increment must be positive, as zero would divide by zero.
    uint64_t offset = (static_cast<uint64_t>(value) - static_cast<uint64_t>(origin)) % static_cast<uint64_t>(increment);
    return static_cast<int64_t>(static_cast<uint64_t>(value) - offset);
}

// Where a float written onto an integer lands: the value, rounded to an
// integer, goes to the nearest point of the grid in [origin, maximum], a
// tie going to the lower point.
inline int64_t NearestGridPoint(int64_t value, int64_t origin, int64_t increment, int64_t maximum)
{
    int64_t below = GridPointAtOrBelow(value, origin, increment);
    uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(below);
    // A step up is allowed only if a whole increment fits below the maximum; this is tested by
    // subtraction because below + increment could overflow.
    bool room = below < maximum && static_cast<uint64_t>(maximum) - static_cast<uint64_t>(below) >= static_cast<uint64_t>(increment);
    // Compares the distances to both neighbours without doubling the offset. On the grid 10, 14,
    // 18, value 17 has offset 3 against 1 and goes to 18, while value 16 has 2 against 2 and stays
    // at 14. With a maximum of 17 there is no room, so 17 goes to 14.
    bool up = offset > static_cast<uint64_t>(increment) - offset && room;
    return up ? below + increment : below;
}

// A value worked out once per epoch of the node map.
template <class T>
class CEpochMemo {
public:
    template <class TCompute>
    const T& Get(const CNodeMap& map, TCompute compute)
    {
        // The epoch is stored after compute returns, so a compute that throws leaves the memo
        // stale and the next call tries again.
        if (m_epoch != map.Epoch()) {
            m_value = compute();
            m_epoch = map.Epoch();
        }
        return m_value;
    }

private:
    // Map epochs start at 1, so 0 makes the first Get compute.
    uint64_t m_epoch = 0;
    T m_value{};
};

// The locked public calls and the checked reads and writes of a number-valued node.
template <class TInterface, class T>
class CNumberNodeBase : public CNodeBase, public TInterface {
public:
    using CNodeBase::CNodeBase;

    INode* GetNode() override { return this; }
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    void SetValue(T value, bool verify = true) override
    {
        // Held through check and write, so no other locked call can change the range in between.
        // Callbacks queued for outside the lock run when this hold ends, if it is the outermost.
        CNodeMap::CLock lock(m_map);
        _SetChecked(value, verify);
    }

    T GetValue(bool verify = false, bool ignoreCache = false) override
    {
        CNodeMap::CLock lock(m_map);
        return _GetChecked(verify, ignoreCache);
    }

    T GetMin() override
    {
        CNodeMap::CLock lock(m_map);
        return _DoGetMin();
    }

    T GetMax() override
    {
        CNodeMap::CLock lock(m_map);
        return _DoGetMax();
    }

protected:
    virtual T _DoGetValue(bool ignoreCache) = 0;
    virtual void _DoSetValue(T value, bool verify) = 0;
    virtual T _DoGetMin() { return SNumberType<T>::Lowest; }
    virtual T _DoGetMax() { return SNumberType<T>::Highest; }
    // Throws when the value lies outside the range, or off the increment of an integer.
    virtual void _DoCheckRange(T value) = 0;

    // Access is checked before the value is fetched; the range is checked only on request, so a
    // plain read may return a value outside the bounds.
    T _GetChecked(bool verify, bool ignoreCache)
    {
        _CheckReadable();
        T value = _DoGetValue(ignoreCache);
        if (verify)
            _DoCheckRange(value);
        return value;
    }

    // Snapping comes before the range check, so what is checked is the value that will be written,
    // not the one passed in. The range is checked whatever verify says; the flag is only passed on
    // to the hook. The last check comes after the hook, once the write has been tried.
    void _SetChecked(T value, bool verify)
    {
        _CheckWritable();
        value = _DoSnapToGrid(value);
        _DoCheckRange(value);
        _DoSetValue(value, verify);
        _CheckWriteSucceeded();
    }

    // Where a written value lands before it is checked.
    virtual T _DoSnapToGrid(T value) { return value; }
};

// <Integer> and <Float>: a value with bounds and increment of its own, or those of the node it points to.
template <class TBase, class T>
class CNumberValueNode : public TBase {
public:
    CNumberValueNode(CNodeMap& map, std::string_view name) : TBase(map, name)
    {
        m_value.SetIndexable(true);
        m_value.SetCopyable(std::is_same_v<T, int64_t>);
    }

    void _DoFinalize() override
    {
        if (!m_value.IsDefined())
            this->_Fail("has no <Value> or <pValue>");
    }

protected:
    // A bound or increment that cannot be read makes the value unavailable.
    EAccessMode _DoGetBaseAccess() const override
    {
        // The value's access is the starting point, since the value may be read and written;
        // bounds are only read here, so they are asked for reader access. The cast gives the loop
        // non-const access to them.
        auto& self = const_cast<CNumberValueNode&>(*this);
        EAccessMode mode = m_value.Access(self);
        for (CValueSource<T>* bound : {&self.m_min, &self.m_max, &self.m_inc})
            mode = CombineAccess(mode, bound->AccessForReaders(self));
        return mode;
    }

    bool _DoParseProperty(const CXmlElement& p, CBuildContext&) override
    {
        return m_value.Parse(*this, p) || m_min.Parse(*this, p) || m_max.Parse(*this, p) || m_inc.Parse(*this, p) ||
               this->_ParsePresentation(p);
    }

    void _DoCollectLinks(std::vector<CLinkRef>& links) override
    {
        // Only the value link is written through, so it alone is registered for both directions;
        // bounds and increment take part in reading alone.
        m_value.CollectLinks(links, ELinkRole::ReadWrite);
        m_min.CollectLinks(links, ELinkRole::Reading);
        m_max.CollectLinks(links, ELinkRole::Reading);
        m_inc.CollectLinks(links, ELinkRole::Reading);
    }

    T _DoGetValue(bool ignoreCache) override { return m_value.Get(*this, false, ignoreCache); }
    void _DoSetValue(T value, bool verify) override { m_value.Set(*this, value, verify); }

    T _DoGetMin() override
    {
        // The node's own bound wins, then the target's, then the type's limit: with a Min of 5
        // over a node whose minimum is 0, the answer is 5. The maximum follows the same order.
        if (m_min.IsDefined())
            return m_min.Get(*this, false, false);
        CNodeBase* target = _Target();
        return target ? SNumberType<T>::Min(*target) : SNumberType<T>::Lowest;
    }

    T _DoGetMax() override
    {
        if (m_max.IsDefined())
            return m_max.Get(*this, false, false);
        CNodeBase* target = _Target();
        return target ? SNumberType<T>::Max(*target) : SNumberType<T>::Highest;
    }

    bool _HasOwnInc() const { return m_inc.IsDefined(); }
    T _GetOwnInc() { return m_inc.Get(*this, false, false); }
    // The node the value points to, if any.
    CNodeBase* _Target() { return m_value.Target(*this); }

private:
    mutable CValueSource<T> m_value{"Value", "pValue"};
    CValueSource<T> m_min{"Min", "pMin"}, m_max{"Max", "pMax"}, m_inc{"Inc", "pInc"};
};

// <SwissKnife> and <IntSwissKnife>: a read-only formula over other nodes.
template <class TBase, class T>
class CNumberSwissKnifeNode : public TBase {
public:
    using TBase::TBase;

    void _DoFinalize() override
    {
        if (!m_formulaText)
            this->_Fail("has no <Formula>");
        m_formula = m_variables.Compile(*m_formulaText, "", SNumberType<T>::Numbers);
        // The names and the text serve only the compile. The text is a view into the builder's
        // arena, which ends with Build, so the view is dropped here.
        m_variables.ForgetNames();
        m_formulaText.reset();
    }

protected:
    EAccessMode _DoGetBaseAccess() const override { return CombineAccess(RO, m_variables.AccessForReaders()); }

    bool _DoParseProperty(const CXmlElement& p, CBuildContext& context) override
    {
        if (m_variables.Parse(*this, p, context) || this->_ParsePresentation(p))
            return true;
        if (p.name != "Formula")
            return false;
        m_formulaText = context.KeepWhileBuilding(ReadText(p));
        return true;
    }

    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_variables.CollectLinks(links); }
    size_t _FormulaDepth() const override { return m_formula.Height(); }
    T _DoGetValue(bool) override
    {
        // Each outermost lock starts a new epoch, so separate public calls compute afresh, while a
        // node reached several times in one epoch is evaluated once.
        return m_result.Get(this->m_map, [this] { return SNumberType<T>::Evaluate(m_variables, *this, m_formula); });
    }
    void _DoSetValue(T, bool) override { this->_CheckWritable(); }

private:
    CFormulaVariables m_variables;
    std::optional<std::string_view> m_formulaText;  // until compiled
    CFormula m_formula;
    CEpochMemo<T> m_result;
};

// <Converter> and <IntConverter>: another node's value seen through a pair of formulas.
template <class TBase, class T>
class CNumberConverterNode : public TBase {
public:
    using TBase::TBase;

    void _DoFinalize() override
    {
        if (!m_pValue.node)
            this->_Fail("has no <pValue>");
        if (!m_toText || !m_fromText)
            this->_Fail(m_toText ? "has no <FormulaFrom>" : "has no <FormulaTo>");
        // FormulaTo turns this node's value, bound to FROM, into the target's; FormulaFrom turns
        // the target's value, bound to TO, into this node's.
        m_formulaTo = m_variables.Compile(*m_toText, "FROM", SNumberType<T>::Numbers);
        m_formulaFrom = m_variables.Compile(*m_fromText, "TO", SNumberType<T>::Numbers);
        m_variables.ForgetNames();
        m_toText.reset();
        m_fromText.reset();
    }

protected:
    EAccessMode _DoGetBaseAccess() const override
    {
        return CombineAccess(m_pValue.node->_Access(), m_variables.AccessForReaders());
    }

    bool _DoParseProperty(const CXmlElement& p, CBuildContext& context) override
    {
        // Varying has index 2 in the list, so the order of the words matters; the other three
        // leave the flag false.
        if (p.name == "Slope")
            m_varying = ReadKeyword(*this, p, {"Increasing", "Decreasing", "Varying", "Automatic"}) == 2;
        else if (m_variables.Parse(*this, p, context) || this->_ParsePresentation(p) || SkipConverterHint(*this, p))
            return true;
        else if (p.name == "FormulaTo")
            m_toText = context.KeepWhileBuilding(ReadText(p));
        else if (p.name == "FormulaFrom")
            m_fromText = context.KeepWhileBuilding(ReadText(p));
        else if (p.name == "pValue")
            m_pValue = ReadLink(*this, p);
        else
            return false;
        return true;
    }

    void _DoCollectLinks(std::vector<CLinkRef>& links) override
    {
        m_variables.CollectLinks(links);
        if (m_pValue.IsSet())
            links.push_back({&m_pValue, ELinkRole::ReadWrite, "pValue"});
    }

    T _DoGetValue(bool ignoreCache) override
    {
        auto convert = [this, ignoreCache] { return __ConvertFrom(SNumberType<T>::Get(*m_pValue.node, ignoreCache)); };
        // A read that ignores caches neither uses nor refills the memo.
        return ignoreCache ? convert() : m_value.Get(this->m_map, convert);
    }

    void _DoSetValue(T value, bool verify) override
    {
        SNumberType<T>::Set(*m_pValue.node, SNumberType<T>::Evaluate(m_variables, *this, m_formulaTo, value), verify);
    }

    // The larger of the two, since reads run one formula and writes the other. With heights 3 and
    // 5 the cycle check counts 5.
    size_t _FormulaDepth() const override { return std::max(m_formulaTo.Height(), m_formulaFrom.Height()); }
    T _DoGetMin() override { return __Limits().first; }
    T _DoGetMax() override { return __Limits().second; }
    const CNodeBase* _Converted() const { return m_pValue.node; }

private:
    T __ConvertFrom(T target) { return SNumberType<T>::Evaluate(m_variables, *this, m_formulaFrom, target); }
    // Both ends at once: the formula may turn the target's range around. A
    // varying slope maps the ends nowhere in particular, so the target alone
    // checks what is written.
    std::pair<T, T> __Limits()
    {
        if (m_varying)
            return {SNumberType<T>::Lowest, SNumberType<T>::Highest};
        // With a FormulaFrom of 100 - TO and a target range of 0 to 10, the ends map to 100 and
        // 90, and min and max put them in order as 90 to 100.
        return m_limits.Get(this->m_map, [this] {
            T low = __ConvertFrom(SNumberType<T>::Min(*m_pValue.node));
            T high = __ConvertFrom(SNumberType<T>::Max(*m_pValue.node));
            return std::make_pair(std::min(low, high), std::max(low, high));
        });
    }

    CFormulaVariables m_variables;
    std::optional<std::string_view> m_toText, m_fromText;  // until compiled
    CFormula m_formulaTo, m_formulaFrom;
    CNodeLink m_pValue;
    bool m_varying = false;
    CEpochMemo<T> m_value;
    CEpochMemo<std::pair<T, T>> m_limits;
};

} // namespace GenApi

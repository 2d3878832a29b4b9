/*
 * Gathers the named inputs of a formula from XML, compiles formula texts over them and supplies
 * their current values at evaluation. Values reach a formula by position, so one order holds
 * throughout: linked variables, constants, then one extra value. Parse fills the lists, Compile
 * turns their names into that numbering, and ForgetNames may drop the names afterwards because
 * evaluation needs only the links and constants.
 */
#include "FormulaVariables.h"

#include "PropertyParsing.h"

namespace GenApi {

namespace {

// _Fail has to leave by exception, as name is dereferenced right after it.
std::string_view RequireName(const CNodeBase& owner, const CXmlElement& p, CBuildContext& context)
{
    const std::string_view* name = p.FindAttribute("Name");
    if (!name || name->empty())
        owner._Fail("<" + std::string(p.name) + "> has no Name");
    return context.KeepWhileBuilding(*name);
}

} // namespace

// Each name is stored along with its link or value, so the paired vectors match index for index.
// False means the element is none of the three kinds.
bool CFormulaVariables::Parse(const CNodeBase& owner, const CXmlElement& p, CBuildContext& context)
{
    if (p.name == "pVariable") {
        m_linkNames.push_back(RequireName(owner, p, context));
        m_links.push_back(ReadLink(owner, p));
    } else if (p.name == "Constant") {
        m_constantNames.push_back(RequireName(owner, p, context));
        m_constants.push_back(ReadFloat(owner, p));
    } else if (p.name == "Expression") {
        m_expressions.emplace_back(RequireName(owner, p, context), context.KeepWhileBuilding(ReadText(p)));
    } else {
        return false;
    }
    return true;
}

void CFormulaVariables::CollectLinks(std::vector<CLinkRef>& links)
{
    // These pointers aim into m_links, so parsing another pVariable afterwards could reallocate
    // the vector and leave them dangling.
    for (CNodeLink& link : m_links)
        links.push_back({&link, ELinkRole::Reading, "pVariable"});
}

EAccessMode CFormulaVariables::AccessForReaders() const
{
    EAccessMode mode = RW;
    for (const CNodeLink& link : m_links)
        mode = CombineAccess(mode, link.node->_AccessForReaders());
    return mode;
}

CFormula CFormulaVariables::Compile(std::string_view text, const std::string& extraName,
                                    CFormula::ENumbers numbers) const
{
    // The position here is the variable number: with two links, one constant and an extra name,
    // the constant is 2 and the extra is 3.
    std::vector<std::string> names(m_linkNames.begin(), m_linkNames.end());
    names.insert(names.end(), m_constantNames.begin(), m_constantNames.end());
    // In an integer formula a constant of 2.0 passes, while 2.5 truncates to 2, differs and makes
    // the formula unusable.
    for (size_t i = 0; i < m_constants.size(); ++i)
        if (numbers == CFormula::ENumbers::Integer && ToInt(m_constants[i]) != m_constants[i])
            return CFormula::Unusable("formula '" + std::string(text) + "': <Constant> '" + names[m_links.size() + i] +
                                      "' is not an integer");
    if (!extraName.empty())
        names.push_back(extraName);
    // When two expressions share a name, the later one replaces the earlier.
    std::map<std::string, std::string> expressions;
    for (const auto& [name, expression] : m_expressions)
        expressions[std::string(name)] = std::string(expression);
    try {
        return CFormula(text, names, expressions, numbers);
    } catch (const GenICam::GenericException& e) {
        // The description still loads; only this node fails, when used.
        return CFormula::Unusable(e.GetDescription());
    }
}

// Swapping with an empty temporary gives the memory back, which clear() need not do. Compile must
// not run after this, as the links would have no names.
void CFormulaVariables::ForgetNames()
{
    std::vector<std::string_view>().swap(m_linkNames);
    std::vector<std::string_view>().swap(m_constantNames);
    std::vector<std::pair<std::string_view, std::string_view>>().swap(m_expressions);
}

// Formulas rarely have many inputs: keep them off the heap when they fit.
template <typename T>
class CValues {
public:
    // Up to 16 values stay in m_inline; 17 or more go to the heap.
    explicit CValues(size_t count) : m_heap(count > Inline ? count : 0) {}
    T* Data() { return m_heap.empty() ? m_inline : m_heap.data(); }

private:
    static constexpr size_t Inline = 16;
    T m_inline[Inline];
    std::vector<T> m_heap;
};

// Two variables naming one node read it once.
size_t CFormulaVariables::__FirstOf(size_t index) const
{
    // The search needs no bound, since it stops at index itself at the latest.
    size_t first = 0;
    while (m_links[first].node != m_links[index].node)
        ++first;
    return first;
}

// Before any input is read: a formula that did not compile fails its node.
void CFormulaVariables::__CheckUsable(const CNodeBase& owner, const CFormula& formula)
{
    if (const std::string* problem = formula.Problem())
        throw GenICam::RuntimeException(owner._Quoted() + ": " + *problem);
}

int64_t CFormulaVariables::EvaluateInt(const CNodeBase& owner, const CFormula& formula, int64_t extra)
{
    __CheckUsable(owner, formula);
    CValues<int64_t> values(m_links.size() + m_constants.size() + 1);
    int64_t* next = values.Data();
    for (size_t i = 0; i < m_links.size(); ++i) {
        // For nodes A, B, A the third variable has first 0 and copies that slot, which is already
        // filled.
        size_t first = __FirstOf(i);
        *next++ = first != i ? values.Data()[first] : m_links[i].node->_GetInt(false, false);
    }
    for (double constant : m_constants)
        *next++ = ToInt(constant);
    *next = extra;
    // Puts the node's name before evaluation errors such as a division by zero. Errors from
    // reading an input arise outside this try and pass unchanged.
    try {
        return formula.EvaluateInt(values.Data());
    } catch (const GenICam::RuntimeException& e) {
        throw GenICam::RuntimeException(owner._Quoted() + ": " + e.GetDescription());
    }
}

double CFormulaVariables::EvaluateFloat(const CNodeBase& owner, const CFormula& formula, double extra)
{
    __CheckUsable(owner, formula);
    CValues<double> values(m_links.size() + m_constants.size() + 1);
    double* next = values.Data();
    for (size_t i = 0; i < m_links.size(); ++i) {
        size_t first = __FirstOf(i);
        *next++ = first != i ? values.Data()[first] : m_links[i].node->_GetFloat(false, false);
    }
    // Constants keep their fractions here, unlike in EvaluateInt.
    for (double constant : m_constants)
        *next++ = constant;
    *next = extra;
    return formula.EvaluateFloat(values.Data());
}

} // namespace GenApi

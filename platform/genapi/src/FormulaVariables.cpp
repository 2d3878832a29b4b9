#include "FormulaVariables.h"

#include "PropertyParsing.h"

namespace GenApi {

namespace {

std::string RequireName(const CNodeBase& owner, const CXmlElement& p)
{
    const std::string* name = p.FindAttribute("Name");
    if (!name || name->empty())
        owner._Fail("<" + std::string(p.name) + "> has no Name");
    return *name;
}

} // namespace

bool CFormulaVariables::Parse(const CNodeBase& owner, const CXmlElement& p)
{
    if (p.name == "pVariable") {
        m_names.push_back(RequireName(owner, p));
        m_links.push_back(ReadLink(owner, p));
    } else if (p.name == "Constant") {
        m_constants.emplace_back(RequireName(owner, p), ReadFloat(owner, p));
    } else if (p.name == "Expression") {
        m_expressions[RequireName(owner, p)] = ReadText(p);
    } else {
        return false;
    }
    return true;
}

void CFormulaVariables::CollectLinks(std::vector<CLinkRef>& links)
{
    for (CNodeLink& link : m_links)
        links.push_back({&link, ELinkRole::Reading, "pVariable"});
}

CFormula CFormulaVariables::Compile(const CNodeBase& owner, const std::string& text, const std::string& extraName) const
{
    std::vector<std::string> names = m_names;
    for (const auto& constant : m_constants)
        names.push_back(constant.first);
    if (!extraName.empty())
        names.push_back(extraName);
    try {
        return CFormula(text, names, m_expressions);
    } catch (const GenICam::GenericException& e) {
        owner._Fail(e.GetDescription());
    }
}

// Formulas rarely have many inputs: keep them off the heap when they fit.
template <typename T>
class CValues {
public:
    explicit CValues(size_t count) : m_heap(count > Inline ? count : 0) {}
    T* Data() { return m_heap.empty() ? m_inline : m_heap.data(); }

private:
    static constexpr size_t Inline = 16;
    T m_inline[Inline];
    std::vector<T> m_heap;
};

int64_t CFormulaVariables::EvaluateInt(const CNodeBase& owner, const CFormula& formula, int64_t extra)
{
    CValues<int64_t> values(m_links.size() + m_constants.size() + 1);
    int64_t* next = values.Data();
    for (const CNodeLink& link : m_links)
        *next++ = link.node->_GetInt(false, false);
    for (const auto& constant : m_constants)
        *next++ = static_cast<int64_t>(constant.second);
    *next = extra;
    try {
        return formula.EvaluateInt(values.Data());
    } catch (const GenICam::RuntimeException& e) {
        throw GenICam::RuntimeException(owner._Quoted() + ": " + e.GetDescription());
    }
}

double CFormulaVariables::EvaluateFloat(const CNodeBase&, const CFormula& formula, double extra)
{
    CValues<double> values(m_links.size() + m_constants.size() + 1);
    double* next = values.Data();
    for (const CNodeLink& link : m_links)
        *next++ = link.node->_GetFloat(false, false);
    for (const auto& constant : m_constants)
        *next++ = constant.second;
    *next = extra;
    return formula.EvaluateFloat(values.Data());
}

} // namespace GenApi

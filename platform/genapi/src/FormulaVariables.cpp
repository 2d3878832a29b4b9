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

int64_t CFormulaVariables::EvaluateInt(const CNodeBase& owner, const CFormula& formula, int64_t extra)
{
    std::vector<int64_t> values;
    values.reserve(m_links.size() + m_constants.size() + 1);
    for (const CNodeLink& link : m_links)
        values.push_back(link.node->_GetInt(false, false));
    for (const auto& constant : m_constants)
        values.push_back(static_cast<int64_t>(constant.second));
    values.push_back(extra);
    try {
        return formula.EvaluateInt(values.data());
    } catch (const GenICam::RuntimeException& e) {
        throw GenICam::RuntimeException(owner._Quoted() + ": " + e.GetDescription());
    }
}

double CFormulaVariables::EvaluateFloat(const CNodeBase&, const CFormula& formula, double extra)
{
    std::vector<double> values;
    values.reserve(m_links.size() + m_constants.size() + 1);
    for (const CNodeLink& link : m_links)
        values.push_back(link.node->_GetFloat(false, false));
    for (const auto& constant : m_constants)
        values.push_back(constant.second);
    values.push_back(extra);
    return formula.EvaluateFloat(values.data());
}

} // namespace GenApi

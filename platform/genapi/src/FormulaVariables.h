#pragma once
#include "Formula.h"
#include "NodeBase.h"
#include "PropertyParsing.h"

#include <map>
#include <string>
#include <vector>

namespace GenApi {

// The named inputs of a SwissKnife or Converter: <pVariable>, <Constant>
// and <Expression>, and the formulas compiled over them.
class CFormulaVariables {
public:
    // Names and expressions are kept by the context until compiled.
    bool Parse(const CNodeBase& owner, const CXmlElement& property, CBuildContext& context);
    void CollectLinks(std::vector<CLinkRef>& links);
    // RW when every variable can be read, else NI or NA.
    EAccessMode AccessForReaders() const;
    // extraName is the converter's FROM or TO, empty for a SwissKnife. A
    // formula that does not compile comes back unusable, naming the problem.
    CFormula Compile(std::string_view text, const std::string& extraName,
                     CFormula::ENumbers numbers) const;
    // Names serve only compilation, and their texts end with the build.
    void ForgetNames();

    int64_t EvaluateInt(const CNodeBase& owner, const CFormula& formula, int64_t extra = 0);
    double EvaluateFloat(const CNodeBase& owner, const CFormula& formula, double extra = 0);

private:
    size_t __FirstOf(size_t index) const;

    static void __CheckUsable(const CNodeBase& owner, const CFormula& formula);

    std::vector<std::string_view> m_linkNames, m_constantNames;
    std::vector<CNodeLink> m_links;
    std::vector<double> m_constants;
    std::vector<std::pair<std::string_view, std::string_view>> m_expressions;
};

} // namespace GenApi

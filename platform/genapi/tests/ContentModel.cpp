/*
 * Decides whether the children of a description node come in the order and number its kind allows.
 * Each expression in the table is parsed once into a tree of terms, and a list of child names is
 * then matched against that tree. Matching carries a set of positions through the terms instead of
 * backtracking, so one pass covers every way to divide the names among them. The check of a whole
 * description walks its nodes and turns each mismatch into a line of text.
 */
#include "ContentModel.h"

#include <cctype>
#include <set>
#include <stdexcept>

namespace {

using CPositions = std::set<size_t>;

} // namespace

// A parsed expression: one element name, a sequence, alternatives, or a
// repeated term with its least and most count (most 0: unbounded).
struct CContentModel::CTerm {
    // Has no initialiser: __Make sets it as soon as the term is created, and Match depends on it.
    enum class EKind { Name, Sequence, Choice, Repeat } kind;
    // Set for Name terms; the other kinds use parts instead.
    std::string name;
    std::vector<std::unique_ptr<CTerm>> parts;
    size_t least = 1;
    // Together with optional this encodes the count sign: '?' is optional, '+' is unbounded, '*'
    // is both.
    bool unbounded = false;
    bool optional = false;

    // Every position the term can end at when it starts at one of `starts`.
    CPositions Match(const std::vector<std::string_view>& names, const CPositions& starts) const
    {
        // A position is the number of names consumed so far. For "A? B" and the names A B, the
        // start {0} becomes {0, 1} after "A?" and {2} after "B"; 2 is the number of names, so the
        // whole list matched.
        switch (kind) {
        case EKind::Name: {
            CPositions ends;
            // A start may equal names.size() when earlier terms used up the names, so the bound is
            // tested before the access.
            for (size_t at : starts)
                if (at < names.size() && names[at] == name)
                    ends.insert(at + 1);
            return ends;
        }
        case EKind::Sequence: {
            // The ends of one part are the starts of the next. Once the set is empty it stays
            // empty through the remaining parts, which means no match.
            CPositions at = starts;
            for (const auto& part : parts)
                at = part->Match(names, at);
            return at;
        }
        case EKind::Choice: {
            CPositions ends;
            // Every alternative begins at the same starts and the ends are merged, so a later term
            // can continue from whichever alternative fits.
            for (const auto& part : parts)
                for (size_t end : part->Match(names, starts))
                    ends.insert(end);
            return ends;
        }
        case EKind::Repeat:
            return __MatchRepeat(names, starts);
        }
        return {};
    }

private:
    // Applies the body round by round and collects the ends of each round. For "X*" on the names X
    // X from {0}: ends begins as {0}, the first round adds 1, the second adds 2, and the third
    // finds nothing and stops the loop. With "X?" the loop breaks after the first round, leaving
    // {0, 1}.
    CPositions __MatchRepeat(const std::vector<std::string_view>& names, const CPositions& starts) const
    {
        // A Repeat term has exactly one part, put there by __Counted.
        const CTerm& body = *parts.front();
        CPositions ends = optional ? starts : CPositions{};
        CPositions frontier = body.Match(names, starts);
        // Guarantees an end for bodies that can match nothing, such as the Group expression, whose
        // parts are all starred. Such a body returns its own starts, so the frontier would never
        // become empty; dropping positions already seen leaves next empty, and the body then
        // matches nothing from it.
        CPositions seen;
        while (!frontier.empty()) {
            CPositions next;
            for (size_t at : frontier)
                if (seen.insert(at).second)
                    next.insert(at);
            ends.insert(next.begin(), next.end());
            if (!unbounded)
                break;
            frontier = body.Match(names, next);
        }
        return ends;
    }
};

namespace {

// Recursive descent, loosest binding first: __Choice splits at '|', __Sequence collects terms,
// __Counted takes a count sign and __Atom reads a name or a bracketed choice. It keeps a view of
// the text, which must outlive the parser, and a position that moves forward only, so an instance
// serves for one Parse.
class CExpressionParser {
public:
    explicit CExpressionParser(std::string_view text) : m_text(text) {}

    auto Parse()
    {
        auto term = __Choice();
        __SkipSpace();
        // __Choice stops at the first character it cannot use. For "A )" that is the stray bracket
        // at 2, which would otherwise be dropped silently.
        if (m_at != m_text.size())
            __Fail("trailing text");
        return term;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;

    [[noreturn]] void __Fail(const std::string& problem)
    {
        throw std::invalid_argument(problem + " at " + std::to_string(m_at) + " in '" + std::string(m_text) + "'");
    }
    void __SkipSpace()
    {
        // The cast matters because std::isspace is undefined for negative char values.
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    char __Peek()
    {
        // Skipping moves m_at itself, so callers may step over the returned character with ++m_at
        // or start a name there. At the end of the text the result is '\0', which ends the loops.
        __SkipSpace();
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }
    static auto __Make(CContentModel::CTerm::EKind kind)
    {
        auto term = std::make_unique<CContentModel::CTerm>();
        term->kind = kind;
        return term;
    }
    std::unique_ptr<CContentModel::CTerm> __Choice()
    {
        auto first = __Sequence();
        // A single alternative is returned as it is, without a Choice around it.
        if (__Peek() != '|')
            return first;
        auto choice = __Make(CContentModel::CTerm::EKind::Choice);
        choice->parts.push_back(std::move(first));
        while (__Peek() == '|') {
            ++m_at;
            choice->parts.push_back(__Sequence());
        }
        return choice;
    }
    std::unique_ptr<CContentModel::CTerm> __Sequence()
    {
        auto sequence = __Make(CContentModel::CTerm::EKind::Sequence);
        for (char next = __Peek(); next && next != '|' && next != ')'; next = __Peek())
            sequence->parts.push_back(__Counted());
        // Refuses "", "()" and "A |". A kind that may have no children is written with optional
        // terms instead.
        if (sequence->parts.empty())
            __Fail("empty sequence");
        return sequence;
    }
    std::unique_ptr<CContentModel::CTerm> __Counted()
    {
        auto atom = __Atom();
        // Looks at the very next character without skipping space, so the sign must touch its
        // term. In "A ?" the sign would be taken for a new atom and fail as a missing name.
        char count = m_at < m_text.size() ? m_text[m_at] : '\0';
        if (count != '?' && count != '*' && count != '+')
            return atom;
        ++m_at;
        auto repeat = __Make(CContentModel::CTerm::EKind::Repeat);
        repeat->optional = count != '+';
        repeat->unbounded = count != '?';
        repeat->parts.push_back(std::move(atom));
        return repeat;
    }
    std::unique_ptr<CContentModel::CTerm> __Atom()
    {
        // The bracketed part goes back through __Choice, so groups nest and can carry a count sign
        // of their own.
        if (__Peek() == '(') {
            ++m_at;
            auto inner = __Choice();
            if (__Peek() != ')')
                __Fail("')' expected");
            ++m_at;
            return inner;
        }
        // __Peek has already skipped the space, so the name starts exactly here.
        size_t start = m_at;
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
            ++m_at;
        if (m_at == start)
            __Fail("element name expected");
        auto name = __Make(CContentModel::CTerm::EKind::Name);
        name->name = std::string(m_text.substr(start, m_at - start));
        return name;
    }
};

// The elements every node kind starts with.
const std::string Head =
    "Extension? ToolTip? Description? DisplayName? Visibility? DocuURL? IsDeprecated? EventID? "
    "pIsImplemented? pIsAvailable? pIsLocked? pBlockPolling? ImposedAccessMode? pError* pAlias? pCastAlias? ";
// Where a register's bytes are.
const std::string Register =
    "Streamable? (Address | IntSwissKnife | pAddress | pIndex)+ (Length | pLength) AccessMode pPort Cachable? "
    "PollingTime? pInvalidator* ";
const std::string Formulas = "Streamable? pVariable* Constant* Expression* ";
// A literal, a reference, or an index with at least one indexed value followed by exactly one
// default.
const std::string ValueChoice = "(Value | pValue | pIndex (ValueIndexed | pValueIndexed)+ (ValueDefault | pValueDefault)) ";
// Each limit is either a literal or a reference, not both, and the order is minimum, maximum,
// increment.
const std::string Limits = "(Min | pMin)? (Max | pMax)? (Inc | pInc)? Unit? Representation? ";

// Keyed by element name. Integer spells out its value choice because pValueCopy may stand on
// either side of pValue, which ValueChoice does not allow. The table and the strings it joins are
// built during static initialisation, in the order they are defined here, so Schema() must not be
// called from another file's static initialiser.
const std::map<std::string, std::string> SchemaExpressions = {
    {"Node", Head + "pInvalidator*"},
    {"Category", Head + "pInvalidator* pFeature*"},
    {"Integer", Head + "pInvalidator* Streamable? (Value | pValueCopy* pValue pValueCopy* | pIndex "
                       "(ValueIndexed | pValueIndexed)+ (ValueDefault | pValueDefault)) " + Limits +
                    "ValidValueSet? pSelected*"},
    {"IntReg", Head + Register + "Sign? Endianess Unit? Representation? pSelected*"},
    {"MaskedIntReg", Head + "Streamable? (Address | IntSwissKnife | pAddress | pIndex)+ Length AccessMode pPort "
                            "Cachable? PollingTime? pInvalidator* (Bit | LSB MSB) Sign? Endianess Unit? "
                            "Representation? pSelected*"},
    {"Boolean", Head + "pInvalidator* Streamable? (Value | pValue) OnValue? OffValue? pSelected*"},
    {"Command", Head + "pInvalidator* (Value | pValue) (CommandValue | pCommandValue) PollingTime?"},
    {"Enumeration", Head + "pInvalidator* Streamable? EnumEntry+ (Value | pValue) pSelected* PollingTime?"},
    {"Float", Head + "pInvalidator* Streamable? " + ValueChoice + Limits + "DisplayNotation? DisplayPrecision?"},
    {"FloatReg", Head + Register + "Endianess Unit? Representation? DisplayNotation? DisplayPrecision?"},
    {"String", Head + "pInvalidator* Streamable? (Value | pValue)"},
    {"StringReg", Head + Register},
    {"Register", Head + Register},
    {"Converter", Head + "pInvalidator* " + Formulas +
                      "FormulaTo FormulaFrom pValue Unit? Representation? DisplayNotation? DisplayPrecision? Slope? "
                      "IsLinear?"},
    {"IntConverter", Head + "pInvalidator* " + Formulas + "FormulaTo FormulaFrom (pValue) Unit? Representation? Slope?"},
    {"SwissKnife", Head + "pInvalidator* " + Formulas + "Formula Unit? Representation? DisplayNotation? DisplayPrecision?"},
    {"IntSwissKnife", Head + "pInvalidator* " + Formulas + "Formula Unit? Representation?"},
    {"Port", Head + "pInvalidator* (ChunkID | pChunkID)? SwapEndianess? CacheChunkData?"},
    {"ConfRom", "(" + Head + "pInvalidator* Unit (Address | IntSwissKnife | pAddress)+ Length pPort (TextDesc | IntKey)*)+"},
    {"TextDesc", "p1212Parser Key"},
    {"IntKey", "p1212Parser Key"},
    {"AdvFeatureLock", Head + Register + "FeatureID Timeout?"},
    {"SmartFeature", "FeatureID (Address | IntSwissKnife | pAddress)+ pPort pIsImplemented? pIsAvailable?"},
    {"Group", "(Node* Category* Integer* IntReg* MaskedIntReg* Boolean* Command* Enumeration* Float* FloatReg* String* "
              "StringReg* Register* Converter* IntConverter* SwissKnife* IntSwissKnife* Port* ConfRom* TextDesc* IntKey* "
              "AdvFeatureLock* SmartFeature* Group* StructReg*)+"},
    {"StructReg", Head + Register + "Endianess StructEntry+"},
    {"EnumEntry", Head + "pInvalidator* Value NumericValue? Symbolic? IsSelfClearing?"},
    {"StructEntry", Head + "pInvalidator* AccessMode? Cachable? PollingTime? Streamable? (Bit | LSB MSB) Sign? Unit? "
                           "Representation? pSelected*"},
};

} // namespace

const CContentModel& CContentModel::Schema()
{
    // Built on the first call and shared afterwards. A malformed expression in the table therefore
    // shows up there, as std::invalid_argument.
    static const CContentModel schema(SchemaExpressions);
    return schema;
}

CContentModel::CContentModel(const std::map<std::string, std::string>& expressions)
{
    for (const auto& [kind, expression] : expressions)
        m_kinds.emplace(kind, CExpressionParser(expression).Parse());
}

// Defined here because destroying the map's unique_ptrs needs the complete CTerm, which the header
// merely declares.
CContentModel::~CContentModel() = default;

bool CContentModel::Knows(std::string_view kind) const
{
    return m_kinds.find(kind) != m_kinds.end();
}

bool CContentModel::Accepts(std::string_view kind, const std::vector<std::string_view>& children) const
{
    auto found = m_kinds.find(kind);
    // Partial matches do not count: for Integer, "Value pValue" can end at 1 alone, while two
    // children need 2. An unknown kind is refused.
    return found != m_kinds.end() && found->second->Match(children, {0}).count(children.size()) > 0;
}

std::vector<std::string> CContentModel::Violations(const GenApi::CXmlElement& root) const
{
    std::vector<std::string> violations;
    // The root has no expression and is not checked itself. Its children are checked without
    // asking Knows, so an unknown element directly below the root is reported.
    for (const GenApi::CXmlElement& node : root.children)
        __Check(node, violations);
    return violations;
}

void CContentModel::__Check(const GenApi::CXmlElement& node, std::vector<std::string>& violations) const
{
    std::vector<std::string_view> names;
    for (const GenApi::CXmlElement& child : node.children)
        names.push_back(child.name);
    if (!Accepts(node.name, names)) {
        // The attribute may be missing; the line then shows an empty name.
        const std::string_view* name = node.FindAttribute("Name");
        std::string line = std::string(node.name) + " '" + std::string(name ? *name : "") + "' at line " +
                           std::to_string(node.line) + ":";
        for (std::string_view child : names)
            line += " " + std::string(child);
        violations.push_back(line);
    }
    // Nested nodes: a group's members, entries, embedded formulas and keys.
    for (const GenApi::CXmlElement& child : node.children)
        if (Knows(child.name))
            __Check(child, violations);
}

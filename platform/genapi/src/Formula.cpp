/*
 * Turns the text of a formula into a flat vector of operations and evaluates it in 64-bit integer
 * or double arithmetic. The parser goes down from the loosest operator level to prefixes, names
 * and numbers; each step appends its operation after its operands and returns the index, and the
 * outermost index becomes the root. Variables are stored as positions, so one formula can be
 * evaluated again with other values. Evaluation loops along left operands and recurses into the
 * rest, to a depth the parser has limited. Syntax errors throw during construction, an integer
 * division by zero during evaluation.
 */
#include "Formula.h"

#include <GenICam/GCException.h>

#include <cctype>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace GenApi {

using EOp = CFormula::EOp;

// Recursive descent over the text. Methods named Parse return the index of the operation they
// produced; those named Accept move past a token or leave it in place. Operations refer to each
// other by index, as references would break when the vector grows. A parser serves one formula,
// since its position and its count of taken closers are not reset.
class CFormulaParser {
public:
    // The index holds views of the variable names, so the names must outlive the parser. For the
    // names A, B, A the loop ends with A at 0 and B at 1.
    CFormulaParser(std::string_view text, const std::vector<std::string>& variables,
                   const std::map<std::string, std::string>& expressions, CFormula::ENumbers numbers,
                   std::vector<CFormula::COp>& ops)
        : m_expressions(expressions), m_integer(numbers == CFormula::ENumbers::Integer), m_ops(ops)
    {
        m_sources.push_back({text, 0});
        // The first of two equal names wins.
        for (size_t i = variables.size(); i-- > 0;)
            m_variableIndex[variables[i]] = static_cast<uint32_t>(i);
    }

    int ParseAll()
    {
        SkipSpace();
        if (Pos() == Text().size())
            Fail("empty formula");
        int root = ParseExpression(0);
        SkipSpace();
        if (Pos() != Text().size())
            Fail("unexpected '" + std::string(1, Text()[Pos()]) + "'");
        // Catches "-(1))", where the negation has swallowed the last bracket and no enclosing
        // bracket has made up for it.
        CheckClosersTaken(0);
        return root;
    }

private:
    struct CSource { std::string_view text; size_t pos; };
    std::unordered_map<std::string_view, uint32_t> m_variableIndex;
    const std::map<std::string, std::string>& m_expressions;
    bool m_integer;
    std::vector<CFormula::COp>& m_ops;
    std::vector<CSource> m_sources;  // expanded sub-expressions on top
    // ")" that rest-negations took from their enclosing brackets, not yet
    // made up for by a bracket ending without one.
    size_t m_closersTaken = 0;

    std::string_view Text() const { return m_sources.back().text; }
    // Fetched anew at each use: a sub-expression pushes to m_sources, which may move its elements.
    size_t& Pos() { return m_sources.back().pos; }

    [[noreturn]] void Fail(const std::string& problem)
    {
        // Names the outermost formula, even when the problem lies in a sub-expression.
        throw GenICam::RuntimeException("formula '" + std::string(m_sources.front().text) + "': " + problem);
    }
    void SkipSpace()
    {
        // The cast matters: isspace() is undefined for negative char values.
        while (Pos() < Text().size() && std::isspace(static_cast<unsigned char>(Text()[Pos()])))
            ++Pos();
    }
    bool Accept(std::string_view token)
    {
        SkipSpace();
        if (Text().substr(Pos(), token.size()) != token)
            return false;
        Pos() += token.size();
        return true;
    }
    void Expect(std::string_view token)
    {
        if (!Accept(token))
            Fail("'" + std::string(token) + "' expected");
    }
    // The limit is there for sub-expressions, which are expanded at each use: with ten of them,
    // each using the next twice, the last is expanded 512 times.
    int Add(CFormula::COp op)
    {
        // No more operations than characters come from the formula's own text.
        if (m_ops.size() >= CFormula::MaxOperations + m_sources.front().text.size())
            Fail("too large");
        m_ops.push_back(op);
        return static_cast<int>(m_ops.size() - 1);
    }
    int Node(EOp op, int a = -1, int b = -1, int c = -1)
    {
        CFormula::COp node{op};
        node.operands[0] = a;
        node.operands[1] = b;
        node.operands[2] = c;
        for (int operand : node.operands)
            if (operand >= 0)
                node.height = std::max(node.height, m_ops[static_cast<size_t>(operand)].height + 1);
        // The evaluator loops down the left operands of chained operations.
        if (CFormula::IsChained(op)) {
            // A longer chain adds no height: "1 + 2 + 3" is as high as "1 + 2", but "1 + (2 + 3)"
            // is one higher.
            node.height = m_ops[static_cast<size_t>(a)].height;
            for (int operand : {b, c})
                if (operand >= 0)
                    node.height = std::max(node.height, m_ops[static_cast<size_t>(operand)].height + 1);
        }
        if (node.height > CFormula::MaxNesting)
            Fail("nested too deeply");
        int index = Add(node);
        // Set after Add(), when the index is known; it is the way back up that the evaluator
        // follows. An operation is the operand of at most one other, so one link is enough.
        if (CFormula::IsChained(op))
            m_ops[static_cast<size_t>(a)].leftOf = index;
        return index;
    }
    // Bounds the parser's own recursion; Node() bounds that of the evaluator.
    void CheckDepth(unsigned depth)
    {
        if (depth > CFormula::MaxNesting)
            Fail("nested too deeply");
    }

    struct CBinary { std::string_view token; EOp op; };
    // Loosest first; longer tokens before their prefixes. The levels are
    // those the descriptions in the field are checked against, each taken
    // left to right: comparisons and logic share the loosest level, and
    // ** << >> & | ^ share the tightest, so "Reg & 0x4 = 0x4" tests a bit and
    // "PF & 0x00FF0000 >> 16" is the pixel format's bits-per-pixel byte.
    static const std::vector<std::vector<CBinary>>& Levels()
    {
        static const std::vector<std::vector<CBinary>> levels = {
            {{"<>", EOp::NotEqual}, {"<=", EOp::LessEqual}, {">=", EOp::GreaterEqual}, {"<", EOp::Less},
             {">", EOp::Greater}, {"=", EOp::Equal}, {"&&", EOp::LogicalAnd}, {"||", EOp::LogicalOr}},
            {{"+", EOp::Add}, {"-", EOp::Sub}},
            {{"*", EOp::Mul}, {"/", EOp::Div}, {"%", EOp::Mod}},
            {{"**", EOp::Pow}, {"<<", EOp::ShiftLeft}, {">>", EOp::ShiftRight}, {"&", EOp::BitAnd},
             {"|", EOp::BitOr}, {"^", EOp::BitXor}},
        };
        return levels;
    }
    // Positions in the table of Levels(); they must move with its rows.
    static constexpr size_t ComparisonLevel = 0;
    static constexpr size_t BitLevel = 3;

    bool AcceptOperator(const CBinary& candidate)
    {
        SkipSpace();
        std::string_view rest = Text().substr(Pos());
        if (rest.substr(0, candidate.token.size()) != candidate.token)
            return false;
        std::string_view after = rest.substr(candidate.token.size());
        // Keep "|" from eating "||", "&" from "&&", "<" from "<<" and so on.
        if (candidate.token == "|" && !after.empty() && after[0] == '|') return false;
        // The tight level is tried first, so "a && b" would otherwise be read as "a &" followed by
        // a stray "&".
        if (candidate.token == "&" && !after.empty() && after[0] == '&') return false;
        if (candidate.token == "*" && !after.empty() && after[0] == '*') return false;
        if ((candidate.token == "<" || candidate.token == ">") && !after.empty() &&
            (after[0] == '<' || after[0] == '>' || after[0] == '='))
            return false;
        Pos() += candidate.token.size();
        return true;
    }
    const CBinary* AcceptLevel(size_t level)
    {
        for (const CBinary& candidate : Levels()[level])
            if (AcceptOperator(candidate))
                return &candidate;
        return nullptr;
    }
    unsigned AcceptInversions()
    {
        unsigned count = 0;
        while (Accept("~"))
            ++count;
        return count;
    }
    int ParseExpression(unsigned depth)
    {
        CheckDepth(depth);
        return ParseBinary(ComparisonLevel, depth);
    }
    // A "? :" sits among the comparisons: everything before the "?" is its
    // condition, its else branch ends at the next comparison or "?", and
    // what follows applies to its result ("1 ? 2 : 3 ? 4 : 5" is 4). A
    // ternary nested in the then branch, refused by that GenApi, is taken
    // as C takes it. A "~" right after an operator of the tightest level
    // inverts that operation's result ("8 & ~1" is -1).
    int ParseBinary(size_t level, unsigned depth)
    {
        if (level == Levels().size())
            return ParseUnary(depth);
        // Each level parses its operands one level tighter and then loops, which makes "10 - 4 -
        // 3" mean (10 - 4) - 3 = 3.
        int left = ParseBinary(level + 1, depth);
        for (;;) {
            if (level == ComparisonLevel && Accept("?")) {
                int whenTrue = ParseExpression(depth + 1);
                Expect(":");
                // One level tighter than a comparison, so "1 ? 2 : 3 = 3" compares the result 2
                // with 3 and is 0.
                int whenFalse = ParseBinary(level + 1, depth + 1);
                left = Node(EOp::Ternary, left, whenTrue, whenFalse);
                continue;
            }
            const CBinary* matched = AcceptLevel(level);
            if (!matched)
                return left;
            // Read before the right operand, which would otherwise take the "~" as its own prefix.
            // "8 & ~1" is thus ~(8 & 1), where C would give 8.
            unsigned inversions = level == BitLevel ? AcceptInversions() : 0;
            left = Node(matched->op, left, ParseBinary(level + 1, depth));
            for (; inversions > 0; --inversions)
                left = Node(EOp::BitNot, left);
        }
    }
    // A run of prefix operators is read in a loop: it is no nesting.
    int ParseUnary(unsigned depth)
    {
        CheckDepth(depth);
        std::vector<EOp> prefixes;
        int operand = -1;
        while (operand < 0) {
            // A minus before a bracket, a function or a constant negates all
            // that follows up to the end of the enclosing expression
            // ("-(A) + 1" is -8); before a variable or a number it binds
            // tightly.
            if (Accept("-")) {
                // Thus "-2 ** 2" is (-2) ** 2 = 4, but "-(2) ** 2" is -(2 ** 2) = -4.
                if (NegatesTheRest())
                    operand = ParseNegatedRest(depth);
                else
                    prefixes.push_back(EOp::Negate);
            } else if (Accept("+")) {
                prefixes.push_back(EOp::Plus);
            } else if (Accept("~")) {
                prefixes.push_back(EOp::BitNot);
            } else if (Accept("!")) {
                prefixes.push_back(EOp::LogicalNot);
            } else {
                operand = ParsePrimary(depth);
            }
        }
        // Applied from the inside out: "-~5" inverts 5 to -6 and then negates that to 6.
        for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix)
            operand = Node(*prefix, operand);
        return operand;
    }
    // The negation also takes the ")" that ends its enclosing bracket, so
    // that bracket runs on to the end of its own enclosing expression
    // ("10 - (-(1)) - 5" is 10 - (-1 - 5)).
    int ParseNegatedRest(unsigned depth)
    {
        // In the example, "(1)" is parsed as the rest and the next ")" is taken. The callers then
        // go on with "- 5" inside the bracket they still hold open, which gives -6, and the whole
        // formula is 16.
        int rest = ParseExpression(depth + 1);
        if (Accept(")"))
            ++m_closersTaken;
        return Node(EOp::Negate, rest);
    }
    void ExpectCloser(size_t takenBefore)
    {
        if (Accept(")"))
            return;
        // The bracket may end without its ")" if a negation inside it has taken one since
        // takenBefore was noted; one such debt is paid here.
        if (m_closersTaken == takenBefore)
            Fail("')' expected");
        --m_closersTaken;
    }
    void CheckClosersTaken(size_t takenBefore)
    {
        if (m_closersTaken != takenBefore)
            Fail("')' without '('");
    }
    bool NegatesTheRest()
    {
        SkipSpace();
        std::string_view rest = Text().substr(Pos());
        if (rest.empty())
            return false;
        if (rest[0] == '(')
            return true;
        // A number also passes as a name here, but it matches no constant or function and so binds
        // tightly. An input named like a function binds tightly as well.
        std::string name(rest.substr(0, NameLength(rest)));
        return !name.empty() && (IsConstant(name) || (!IsInput(name) && Functions().count(Upper(name)) > 0));
    }
    int ParsePrimary(unsigned depth)
    {
        SkipSpace();
        if (Pos() >= Text().size())
            Fail("unexpected end");
        char c = Text()[Pos()];
        if (Accept("(")) {
            size_t taken = m_closersTaken;
            int inner = ParseExpression(depth + 1);
            ExpectCloser(taken);
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            return ParseNumber();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
            return ParseName(depth);
        Fail("unexpected '" + std::string(1, c) + "'");
    }
    // Literals beyond the largest integer read as the largest integer, so
    // 0xFFFFFFFFFFFFFFFF is not -1.
    static int64_t SaturatedLiteral(uint64_t value)
    {
        constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        return static_cast<int64_t>(std::min(value, largest));
    }
    int ParseNumber()
    {
        std::string_view rest = Text().substr(Pos());
        CFormula::COp constant{EOp::Constant};
        if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
            size_t end = 2;
            uint64_t value = 0;
            while (end < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[end]))) {
                // Two characters of prefix and 16 digits reach position 18; more digits, leading
                // zeros included, are refused, so value cannot overflow.
                if (end >= 18)
                    Fail("hexadecimal constant too long");
                char d = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[end])));
                value = value * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
                ++end;
            }
            if (end == 2)
                Fail("hexadecimal digits expected");
            constant.intConstant = SaturatedLiteral(value);
            constant.constant = static_cast<double>(constant.intConstant);
            Pos() += end;
            return Add(constant);
        }
        // strtod() needs a terminated string, which a view does not give, hence the copy.
        std::string digits(rest.substr(0, 64));
        char* end = nullptr;
        constant.constant = std::strtod(digits.c_str(), &end);
        size_t used = static_cast<size_t>(end - digits.c_str());
        if (used == 0)
            Fail("number expected");
        std::string_view literal = rest.substr(0, used);
        if (literal.find_first_of(".eE") == std::string_view::npos) {
            // Digits alone are parsed again as an integer, since a double is exact just up to
            // 2^53. 18446744073709551615 still fits and saturates; one more fails in an integer
            // formula and stays a double in a floating one.
            uint64_t value = 0;
            auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), value);
            if (parsed.ec != std::errc() && m_integer)
                Fail("constant " + std::string(literal) + " does not fit 64 bits");
            constant.intConstant = parsed.ec == std::errc() ? SaturatedLiteral(value) : ToInt(constant.constant);
        } else {
            // An integer formula accepts 2.0 and 1e3 but refuses 2.5. The bound keeps the value
            // clear of the 64-bit limit near 9.22e18.
            if (m_integer && (!std::isfinite(constant.constant) || std::trunc(constant.constant) != constant.constant ||
                              std::fabs(constant.constant) >= 9.2e18))
                Fail("constant " + std::string(literal) + " is not an integer");
            constant.intConstant = ToInt(constant.constant);
        }
        Pos() += used;
        return Add(constant);
    }
    static const std::map<std::string, std::pair<EOp, int>>& Functions()
    {
        static const std::map<std::string, std::pair<EOp, int>> functions = {
            {"SGN", {EOp::Sgn, 1}},     {"NEG", {EOp::Neg, 1}},     {"ATAN", {EOp::Atan, 1}},
            {"COS", {EOp::Cos, 1}},     {"SIN", {EOp::Sin, 1}},     {"TAN", {EOp::Tan, 1}},
            {"ABS", {EOp::Abs, 1}},     {"EXP", {EOp::Exp, 1}},     {"LN", {EOp::Ln, 1}},
            {"LG", {EOp::Lg, 1}},       {"SQRT", {EOp::Sqrt, 1}},   {"TRUNC", {EOp::Trunc, 1}},
            {"FLOOR", {EOp::Floor, 1}}, {"CEIL", {EOp::Ceil, 1}},   {"ROUND", {EOp::Round, 1}},
            {"ASIN", {EOp::Asin, 1}},   {"ACOS", {EOp::Acos, 1}},
        };
        return functions;
    }
    static constexpr double Pi = 3.14159265358979323846;
    static constexpr double Euler = 2.71828182845904523536;
    int AddConstant(double value)
    {
        CFormula::COp constant{EOp::Constant};
        constant.constant = value;
        // Truncated, so PI counts as 3 and E as 2 in an integer formula.
        constant.intConstant = static_cast<int64_t>(value);
        return Add(constant);
    }
    // Dots belong to names, so "Reg.Max" is one name. A leading digit is not refused here;
    // ParsePrimary() sorts numbers out before it asks for a name.
    static size_t NameLength(std::string_view text)
    {
        size_t length = 0;
        while (length < text.size() && (std::isalnum(static_cast<unsigned char>(text[length])) ||
                                        text[length] == '_' || text[length] == '.'))
            ++length;
        return length;
    }
    static std::string Upper(std::string name)
    {
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return name;
    }
    bool IsInput(const std::string& name) const
    {
        return m_variableIndex.count(name) > 0 || m_expressions.count(name) > 0;
    }
    // A floating formula's E and PI are the constants, whatever its inputs
    // are called; otherwise an input's name wins over a constant's.
    bool IsConstant(const std::string& name) const
    {
        // Case counts here: an input called "pi" still hides the constant, one called "PI" does
        // not.
        if (!m_integer && (name == "E" || name == "PI"))
            return true;
        std::string upper = Upper(name);
        return !IsInput(name) && (upper == "PI" || upper == "E");
    }
    int ParseName(unsigned depth)
    {
        std::string name(Text().substr(Pos(), NameLength(Text().substr(Pos()))));
        Pos() += name.size();
        // The order of the lookups settles equal names: constant, variable, sub-expression,
        // function. Inputs must match in case, functions need not.
        if (IsConstant(name))
            return AddConstant(Upper(name) == "PI" ? Pi : Euler);
        auto known = m_variableIndex.find(name);
        if (known != m_variableIndex.end()) {
            CFormula::COp variable{EOp::Variable};
            variable.variable = known->second;
            return Add(variable);
        }
        auto expression = m_expressions.find(name);
        if (expression != m_expressions.end())
            return ParseSubExpression(expression->second, depth);
        auto function = Functions().find(Upper(name));
        if (function == Functions().end())
            Fail("unknown name '" + name + "'");
        Expect("(");
        size_t taken = m_closersTaken;
        int argument = ParseExpression(depth + 1);
        // A comma is accepted for ROUND alone; ROUND(x, n) becomes an operation of its own with
        // two operands.
        if (function->second.first == EOp::Round && Accept(",")) {
            int precision = ParseExpression(depth + 1);
            ExpectCloser(taken);
            return Node(EOp::Round2, argument, precision);
        }
        ExpectCloser(taken);
        return Node(function->second.first, argument);
    }
    int ParseSubExpression(const std::string& text, unsigned depth)
    {
        // The size counts the formula itself, so 16 sub-expressions may nest. An expression that
        // names itself, directly or through others, ends here if no other limit stops it first.
        if (m_sources.size() > 16)
            Fail("sub-expressions nested too deeply");
        // The expression is parsed as a source of its own, so it acts as if bracketed: with S as
        // "1 + 2", "S * 2" is 6.
        m_sources.push_back({text, 0});
        size_t taken = m_closersTaken;
        int inner = ParseExpression(depth + 1);
        SkipSpace();
        if (Pos() != Text().size())
            Fail("trailing text in sub-expression '" + text + "'");
        // A negation in the sub-expression can take no bracket from the outer text, so the count
        // must be back where it was.
        CheckClosersTaken(taken);
        m_sources.pop_back();
        return inner;
    }
};

CFormula::CFormula(std::string_view text, const std::vector<std::string>& variables,
                   const std::map<std::string, std::string>& expressions, ENumbers numbers)
{
    // The parser and its views of the arguments end with this statement; what stays is the
    // operations in m_ops and the index of the root.
    m_root = CFormulaParser(text, variables, expressions, numbers, m_ops).ParseAll();
}

// Out-of-range conversions are undefined in C++; saturate instead.
int64_t ToInt(double value)
{
    // Must come first: NaN fails both comparisons and would reach the cast.
    if (std::isnan(value))
        return 0;
    // As a double this literal is 2^63, the first value that does not fit.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    // Truncates toward zero: -2.7 gives -2.
    return static_cast<int64_t>(value);
}

namespace {

// Unsigned arithmetic wraps where signed overflow would be undefined; this turns the result back,
// so the largest integer plus 1 becomes the lowest.
int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }

// Shift counts are taken modulo 64, as the processor takes them: 1 << 64 is
// 1 and 1 << -1 is the sign bit.
int64_t ShiftLeft(int64_t value, int64_t count) { return Wrap(static_cast<uint64_t>(value) << (count & 63)); }
int64_t ShiftRight(int64_t value, int64_t count) { return value >> (count & 63); }

double Apply(EOp op, double x)
{
    switch (op) {
    case EOp::Sgn: return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    case EOp::Neg: return -x;
    case EOp::Atan: return std::atan(x);
    case EOp::Cos: return std::cos(x);
    case EOp::Sin: return std::sin(x);
    case EOp::Tan: return std::tan(x);
    case EOp::Abs: return std::fabs(x);
    case EOp::Exp: return std::exp(x);
    case EOp::Ln: return std::log(x);
    case EOp::Lg: return std::log10(x);
    case EOp::Sqrt: return std::sqrt(x);
    case EOp::Trunc: return std::trunc(x);
    case EOp::Floor: return std::floor(x);
    case EOp::Ceil: return std::ceil(x);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    case EOp::Round: return std::round(x);
    case EOp::Asin: return std::asin(x);
    case EOp::Acos: return std::acos(x);
    default: return x;
    }
}

double RoundTo(double x, double precision)
{
    // 12.34 with precision 1 scales to 123.4, rounds to 123 and gives 12.3; 1234 with precision -2
    // gives 1200. A fraction in the precision is dropped.
    double scale = std::pow(10.0, std::trunc(precision));
    return std::round(x * scale) / scale;
}

// The two specializations let one evaluator serve both number types, so they must offer the same
// functions.
template <typename T> struct CArithmetic;

template <> struct CArithmetic<int64_t> {
    static int64_t FromConstant(const CFormula::COp& op) { return op.intConstant; }
    static int64_t Add(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
    static int64_t Sub(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
    static int64_t Mul(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
    static int64_t Negate(int64_t a) { return Wrap(0 - static_cast<uint64_t>(a)); }
    static int64_t Div(int64_t a, int64_t b)
    {
        if (b == 0)
            throw GenICam::RuntimeException("division by zero");
        // The lowest integer divided by -1 does not fit and traps on some processors; negating
        // wraps it to itself.
        if (b == -1)
            return Negate(a);
        return a / b;
    }
    static int64_t Mod(int64_t a, int64_t b)
    {
        if (b == 0)
            throw GenICam::RuntimeException("division by zero");
        return b == -1 ? 0 : a % b;
    }
    // Exact by squaring. As the reference converts its double: beyond 64
    // bits, and 0 to a negative power, give the lowest integer; other
    // negative powers truncate toward zero.
    static int64_t Pow(int64_t base, int64_t exponent)
    {
        constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
        if (exponent < 0) {
            if (base == 0)
                return lowest;
            if (base == 1 || base == -1)
                return exponent % 2 == 0 ? 1 : base;
            return 0;
        }
        // For 3 ** 5, power becomes 3, base goes to 9 and then 81, and power ends as 3 * 81 = 243.
        int64_t power = 1;
        for (;;) {
            if (exponent % 2 != 0 && __builtin_mul_overflow(power, base, &power))
                return lowest;
            exponent /= 2;
            // Leaves before the next squaring, which could overflow without being needed, as in
            // 4294967296 ** 1.
            if (exponent == 0)
                return power;
            if (__builtin_mul_overflow(base, base, &base))
                return lowest;
        }
    }
    static int64_t Function(EOp op, int64_t x)
    {
        // These cases stay in integers, as a double would lose digits above 2^53. ABS of the
        // lowest integer wraps to itself.
        if (op == EOp::Abs) return x < 0 ? Negate(x) : x;
        if (op == EOp::Neg) return Negate(x);
        if (op == EOp::Sgn) return x > 0 ? 1 : (x < 0 ? -1 : 0);
        if (op == EOp::Trunc || op == EOp::Floor || op == EOp::Ceil || op == EOp::Round) return x;
        // Truncates the double: SQRT(10) is 3, LN(0) is minus infinity and gives the lowest
        // integer, SQRT(-1) is NaN and gives 0.
        return ToInt(Apply(op, static_cast<double>(x)));
    }
    static int64_t Round2(int64_t x, int64_t) { return x; }
};

template <> struct CArithmetic<double> {
    static double FromConstant(const CFormula::COp& op) { return op.constant; }
    static double Add(double a, double b) { return a + b; }
    static double Sub(double a, double b) { return a - b; }
    static double Mul(double a, double b) { return a * b; }
    static double Negate(double a) { return -a; }
    // No exception here, unlike the integer form: 1 / 0 is infinity under IEEE rules.
    static double Div(double a, double b) { return a / b; }
    static double Mod(double a, double b) { return std::fmod(a, b); }
    static double Pow(double a, double b) { return std::pow(a, b); }
    static double Function(EOp op, double x) { return Apply(op, x); }
    static double Round2(double x, double precision) { return RoundTo(x, precision); }
};

// A double loses its fraction before bit operations: 5.7 & 3 is 5 & 3 = 1. The integer form below
// avoids the detour through double, which would round large values.
template <typename T> int64_t AsBits(T value) { return ToInt(static_cast<double>(value)); }
template <> int64_t AsBits<int64_t>(int64_t value) { return value; }

template <typename T>
T Evaluate(const std::vector<CFormula::COp>& ops, int index, const T* variables);

// The right operand, or the branch taken, is evaluated here, and only when
// the result needs it.
template <typename T>
T ApplyChained(const std::vector<CFormula::COp>& ops, const CFormula::COp& node, T left, const T* variables)
{
    using A = CArithmetic<T>;
    // Evaluation is put off so that "D <> 0 && N / D" skips the division when D is 0.
    auto right = [&]() { return Evaluate<T>(ops, node.operands[1], variables); };
    switch (node.op) {
    // Just the chosen branch runs, so "D ? N / D : 0" is guarded as well.
    case EOp::Ternary: return Evaluate<T>(ops, node.operands[left != 0 ? 1 : 2], variables);
    case EOp::Negate: return A::Negate(left);
    case EOp::Plus: return left;
    case EOp::BitNot: return static_cast<T>(~AsBits(left));
    case EOp::LogicalNot: return left == 0 ? 1 : 0;
    case EOp::Add: return A::Add(left, right());
    case EOp::Sub: return A::Sub(left, right());
    case EOp::Mul: return A::Mul(left, right());
    case EOp::Div: return A::Div(left, right());
    case EOp::Mod: return A::Mod(left, right());
    case EOp::Pow: return A::Pow(left, right());
    case EOp::BitAnd: return static_cast<T>(AsBits(left) & AsBits(right()));
    case EOp::BitOr: return static_cast<T>(AsBits(left) | AsBits(right()));
    case EOp::BitXor: return static_cast<T>(AsBits(left) ^ AsBits(right()));
    case EOp::ShiftLeft: return static_cast<T>(ShiftLeft(AsBits(left), AsBits(right())));
    case EOp::ShiftRight: return static_cast<T>(ShiftRight(AsBits(left), AsBits(right())));
    case EOp::Equal: return left == right() ? 1 : 0;
    case EOp::NotEqual: return left != right() ? 1 : 0;
    case EOp::Less: return left < right() ? 1 : 0;
    case EOp::LessEqual: return left <= right() ? 1 : 0;
    case EOp::Greater: return left > right() ? 1 : 0;
    case EOp::GreaterEqual: return left >= right() ? 1 : 0;
    case EOp::LogicalAnd: return (left != 0 && right() != 0) ? 1 : 0;
    case EOp::LogicalOr: return (left != 0 || right() != 0) ? 1 : 0;
    default: return left;
    }
}

template <typename T>
T Evaluate(const std::vector<CFormula::COp>& ops, int index, const T* variables)
{
    using A = CArithmetic<T>;
    const CFormula::COp& node = ops[static_cast<size_t>(index)];
    if (CFormula::IsChained(node.op)) {
        // Down the left operands to the first term, then back up in a loop.
        int first = node.operands[0];
        while (CFormula::IsChained(ops[static_cast<size_t>(first)].op))
            first = ops[static_cast<size_t>(first)].operands[0];
        // For "1 + 2 - 3", where index is the "-", first is the 1. The loop then applies "+ 2" to
        // get 3 and "- 3" to get 0, and stops at index.
        T value = Evaluate<T>(ops, first, variables);
        for (int at = ops[static_cast<size_t>(first)].leftOf;; at = ops[static_cast<size_t>(at)].leftOf) {
            value = ApplyChained<T>(ops, ops[static_cast<size_t>(at)], value, variables);
            if (at == index)
                return value;
        }
    }
    auto operand = [&](int which) { return Evaluate<T>(ops, node.operands[which], variables); };
    switch (node.op) {
    case EOp::Constant: return A::FromConstant(node);
    // The array must hold a value for each variable used, in the order of the names given to the
    // constructor.
    case EOp::Variable: return variables[node.variable];
    // Both operands are evaluated even in integer arithmetic, which then ignores the precision.
    case EOp::Round2: return A::Round2(operand(0), operand(1));
    default: return A::Function(node.op, operand(0));
    }
}

} // namespace

// Gives a formula that carries its problem and throws it at each evaluation, so that the failure
// appears on use and not on construction.
CFormula CFormula::Unusable(std::string problem)
{
    CFormula formula;
    formula.m_problem = std::make_unique<const std::string>(std::move(problem));
    return formula;
}

void CFormula::__CheckUsable() const
{
    if (m_problem)
        throw GenICam::RuntimeException(*m_problem);
    if (m_root < 0)
        throw GenICam::LogicalErrorException("empty formula");
}

int64_t CFormula::EvaluateInt(const int64_t* variables) const
{
    __CheckUsable();
    return Evaluate<int64_t>(m_ops, m_root, variables);
}

// Works on the constants as doubles, so 7 / 2 is 3.5 here and 3 in EvaluateInt().
double CFormula::EvaluateFloat(const double* variables) const
{
    __CheckUsable();
    return Evaluate<double>(m_ops, m_root, variables);
}

} // namespace GenApi

/*
 * Sets CFormula against a second, independent evaluator on thousands of random formulas, in
 * integer and in floating arithmetic. The text is first rewritten so that the far-reaching unary
 * minus has visible brackets, then read by recursive descent that computes values while it parses.
 * Errors travel with the values, so a division by zero counts only if the formula really depends
 * on it. A fixed table of measured results checks the evaluator itself, since the random
 * comparison is worth no more than the reading it compares with.
 */
#include "Formula.h"

#include <GenICam/GCException.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using GenApi::CFormula;

namespace {

// A small evaluator of the reference's reading, working on the text as it
// reads it (no tree, no shared code with the formula compiler), to set random
// formulas against. A value carries its error so that a branch not taken may
// hold a division by zero.
template <typename T> struct CValue {
    T value = 0;
    bool error = false;
};

bool IsVariable(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& known : names)
        if (known == name)
            return true;
    return false;
}

// The reference's brackets made explicit: a minus in front of a bracket, a
// function or a constant opens a bracket of its own, written "-[", and every
// ")" closes the innermost one open, be it such a "[" or a "("; the end
// closes all that are still open.
std::string ExplicitBrackets(const std::string& text, const std::vector<std::string>& names)
{
    // For example "-(A) * 2 + 1" becomes "-[(A) * 2 + 1]", which is -15 for A = 7, because no
    // further ")" comes to close the "[" before the end. The stack holds the closing character
    // each open bracket still needs.
    std::string out;
    std::vector<char> open;
    auto nameAt = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))
            ++end;
        return text.substr(at, end - at);
    };
    for (size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (c == '(') {
            open.push_back(')');
        } else if (c == ')') {
            // The character written may differ from the one read: in "10 - (-(1)) - 5" the second
            // ")" closes the "[", giving "10 - (-[(1)] - 5)" and so 16. The text must not hold
            // more ")" than "(", as back() needs a non-empty stack.
            out += open.back();
            open.pop_back();
            continue;
        } else if (c == '-') {
            // A minus is binary when the last character written ends an operand. That can be a "]"
            // produced just before, which is why the output is searched and not only for ")".
            size_t before = out.find_last_not_of(' ');
            bool unary = before == std::string::npos || !(std::isalnum(static_cast<unsigned char>(out[before])) ||
                                                          out[before] == ')' || out[before] == ']');
            size_t next = text.find_first_not_of(' ', at + 1);
            std::string name = next == std::string::npos ? "" : nameAt(next);
            // A number gives an empty name and a variable is found in names, so a minus before
            // either opens no bracket and binds to that operand alone: "-A * 2 + 1" is -13 for A =
            // 7.
            if (unary && next != std::string::npos &&
                (text[next] == '(' || (!name.empty() && !IsVariable(names, name)))) {
                out += "-[";
                open.push_back(']');
                continue;
            }
        }
        out += c;
    }
    // Innermost first, so that the brackets added at the end nest properly.
    for (; !open.empty(); open.pop_back())
        out += open.back();
    return out;
}

template <typename T> class CReadingOfTheReference {
public:
    CReadingOfTheReference(const std::string& text, const std::vector<std::string>& names, const T* values)
        : m_text(ExplicitBrackets(text, names)), m_names(names), m_values(values)
    {
    }
    CValue<T> Evaluate()
    {
        CValue<T> result = Expression();
        Space();
        // Parsing stops quietly at a character it does not know, so leftover text is the sign that
        // only part of the formula was evaluated.
        EXPECT_EQ(m_at, m_text.size()) << "reference evaluator stopped early in " << m_text;
        return result;
    }

private:
    const std::string m_text;
    // Names and values are not copied and must outlive the evaluation. A braced list passed as
    // names lives only to the end of the full expression, so Evaluate has to be called within it.
    const std::vector<std::string>& m_names;
    const T* m_values;
    size_t m_at = 0;

    static constexpr bool Integer = std::is_same_v<T, int64_t>;

    void Space()
    {
        while (m_at < m_text.size() && m_text[m_at] == ' ')
            ++m_at;
    }
    // Matches a bare prefix: Take("-") would also accept the start of "-[", so callers must try
    // the longer token first.
    bool Take(const std::string& token)
    {
        Space();
        if (m_text.compare(m_at, token.size(), token) != 0)
            return false;
        m_at += token.size();
        return true;
    }
    // The operator at the cursor among these, longest first.
    std::string TakeOneOf(std::vector<std::string> tokens)
    {
        Space();
        std::string found;
        // The whole operator set is searched, not just the wanted tokens. Otherwise Bitwise would
        // take the first "&" of "&&", or Expression the "<" of "<<".
        for (std::string_view token : {"**", "<<", ">>", "<=", ">=", "<>", "&&", "||", "*", "<", ">", "&", "|",
                                         "^", "/", "%", "+", "-", "="})
            if (m_text.compare(m_at, token.size(), token) == 0) {
                found = std::string(token);
                break;
            }
        // An operator that belongs to another level leaves the cursor in place, and the empty
        // result hands it back to the caller.
        for (const std::string& token : tokens)
            if (token == found) {
                m_at += found.size();
                return found;
            }
        return "";
    }

    // Bitwise operators work on 64-bit integers even in floating formulas, so operands are
    // converted here and results converted back to T.
    static int64_t Bits(T v)
    {
        if constexpr (Integer)
            return v;
        else
            return GenApi::ToInt(v);
    }
    // Integer sums, differences and products are formed unsigned, where overflow wraps modulo
    // 2^64; the same overflow in signed arithmetic would be undefined behaviour.
    static T Wrap(uint64_t v) { return static_cast<T>(static_cast<int64_t>(v)); }
    static T Negated(T v) { return Integer ? Wrap(0 - uint64_t(Bits(v))) : T(-v); }
    static T Apply(const std::string& op, T a, T b, bool& error)
    {
        if (op == "+") return Integer ? Wrap(uint64_t(Bits(a)) + uint64_t(Bits(b))) : a + b;
        if (op == "-") return Integer ? Wrap(uint64_t(Bits(a)) - uint64_t(Bits(b))) : a - b;
        if (op == "*") return Integer ? Wrap(uint64_t(Bits(a)) * uint64_t(Bits(b))) : a * b;
        if (op == "/" || op == "%") {
            if constexpr (Integer) {
                // Only integer division reports an error. The floating branch leaves a zero
                // divisor to the division itself, which yields an infinity or NaN.
                if (b == 0) {
                    error = true;
                    return 0;
                }
                // The lowest 64-bit value divided by -1 does not fit and is undefined in C++, so
                // the quotient is formed as a wrapping negation and the remainder is 0.
                if (b == -1)
                    return op == "/" ? Wrap(0 - uint64_t(a)) : 0;
                return op == "/" ? a / b : a % b;
            } else {
                return op == "/" ? a / b : std::fmod(a, b);
            }
        }
        if (op == "**") {
            if constexpr (Integer)
                return IntegerPower(a, b);
            else
                return std::pow(a, b);
        }
        if (op == "&") return T(Bits(a) & Bits(b));
        if (op == "|") return T(Bits(a) | Bits(b));
        if (op == "^") return T(Bits(a) ^ Bits(b));
        // The mask keeps the count within 0 to 63, since other counts are undefined for a 64-bit
        // shift. A count of -3 becomes 61.
        if (op == "<<") return T(int64_t(uint64_t(Bits(a)) << (Bits(b) & 63)));
        if (op == ">>") return T(Bits(a) >> (Bits(b) & 63));
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        if (op == "=") return a == b;
        if (op == "<>") return a != b;
        ADD_FAILURE() << op;
        return 0;
    }
    // One multiplication at a time in 128 bits, which no 64-bit factor overflows.
    static int64_t IntegerPower(int64_t base, int64_t exponent)
    {
        constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
        // Zero to a negative power gives the lowest value, to the power of zero 1, and otherwise
        // 0.
        if (base == 0)
            return exponent < 0 ? lowest : exponent == 0;
        // Bases 1 and -1 never leave the 64-bit range, so the loop below would run for the full
        // exponent. With them and 0 out of the way it ends after at most 64 multiplications.
        if (base == 1 || (base == -1 && exponent % 2 == 0))
            return 1;
        if (base == -1)
            return -1;
        if (exponent < 0)
            return 0;
        __int128 power = 1;
        for (int64_t i = 0; i < exponent; ++i) {
            power *= base;
            // Overflow in either direction gives the lowest value: 3 ** 39 still fits, 3 ** 40
            // does not. Testing after each step keeps the product within 128 bits.
            if (power > std::numeric_limits<int64_t>::max() || power < lowest)
                return lowest;
        }
        return static_cast<int64_t>(power);
    }
    static CValue<T> Combine(const std::string& op, CValue<T> a, CValue<T> b)
    {
        if (op == "&&" || op == "||") {
            // The right side is already computed, but its error is dropped when the left side
            // decides: "0 && 1 / 0" is 0 without error, while "1 && 1 / 0" keeps the error.
            if (a.error || (op == "&&") == (a.value == 0))
                return {T(op == "||"), a.error};
            return {T(b.value != 0), b.error};
        }
        // An error on either side marks the result. Apply still runs on the placeholder value, but
        // it can only set the flag, not clear it.
        CValue<T> result{0, a.error || b.error};
        result.value = Apply(op, a.value, b.value, result.error);
        return result;
    }

    // Comparisons and logic, with the reference's "? :": all before the "?"
    // is the condition, the else branch runs to the next comparison.
    CValue<T> Expression()
    {
        // Comparisons, logic and "?" share one level and group from the left. "1 ? 2 : 3 > 2"
        // takes 2 from the conditional first and then computes 2 > 2, which is 0.
        CValue<T> left = Sum();
        for (;;) {
            if (Take("?")) {
                CValue<T> whenTrue = Expression();
                EXPECT_TRUE(Take(":")) << m_text;
                CValue<T> whenFalse = Sum();
                // Both branches had to be parsed to move the cursor past them. Taking just the
                // chosen one discards an error in the other, while an error in the condition wins
                // over both.
                left = left.error ? left : (left.value != 0 ? whenTrue : whenFalse);
                continue;
            }
            std::string op = TakeOneOf({"<", ">", "<=", ">=", "=", "<>", "&&", "||"});
            if (op.empty())
                return left;
            left = Combine(op, left, Sum());
        }
    }
    CValue<T> Sum()
    {
        // The loop folds operands from the left, so "10 - 3 - 2" is 5. Product works the same way
        // one level tighter.
        CValue<T> left = Product();
        for (std::string op; !(op = TakeOneOf({"+", "-"})).empty();)
            left = Combine(op, left, Product());
        return left;
    }
    CValue<T> Product()
    {
        CValue<T> left = Bitwise();
        for (std::string op; !(op = TakeOneOf({"*", "/", "%"})).empty();)
            left = Combine(op, left, Bitwise());
        return left;
    }
    // A "~" right after one of these operators inverts the operation's result.
    CValue<T> Bitwise()
    {
        // Powers, shifts and bit operators share this level, bind tighter than "*" and group from
        // the left.
        CValue<T> left = Unary();
        for (std::string op; !(op = TakeOneOf({"**", "<<", ">>", "&", "|", "^"})).empty();) {
            // In "8 & ~1" the "~" is taken before the operand, 8 & 1 gives 0, and inverting that
            // gives -1. After "+" or "*" it goes to Unary instead, so "8 + ~1" is 6.
            int inversions = 0;
            while (Take("~"))
                ++inversions;
            left = Combine(op, left, Unary());
            for (; inversions > 0; --inversions)
                left.value = T(~Bits(left.value));
        }
        return left;
    }
    CValue<T> Unary()
    {
        // Has to come before the plain "-", which would match here too and leave the "[" unread.
        // The operand is a whole Expression, whereas a plain minus takes one Unary, so "-2 ** 63"
        // raises -2 to the power.
        if (Take("-[")) {
            CValue<T> operand = Expression();
            EXPECT_TRUE(Take("]")) << m_text;
            operand.value = Negated(operand.value);
            return operand;
        }
        if (Take("-")) {
            CValue<T> operand = Unary();
            operand.value = Negated(operand.value);
            return operand;
        }
        if (Take("~")) {
            CValue<T> operand = Unary();
            operand.value = T(~Bits(operand.value));
            return operand;
        }
        return Primary();
    }
    CValue<T> Primary()
    {
        Space();
        if (Take("(")) {
            CValue<T> inner = Expression();
            EXPECT_TRUE(Take(")")) << m_text;
            return inner;
        }
        size_t start = m_at;
        if (std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            // Taking letters as well covers "0xFF"; base 0 lets stoll recognise the prefix.
            while (m_at < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[m_at])))
                ++m_at;
            return {T(std::stoll(m_text.substr(start, m_at - start), nullptr, 0))};
        }
        while (m_at < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
        std::string name = m_text.substr(start, m_at - start);
        // Variables are looked up before constants, matching ExplicitBrackets, where a variable
        // named like a constant opens no bracket either.
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return {m_values[i]};
        if (name == "PI")
            return {T(3.14159265358979323846)};
        if (name == "E")
            return {T(2.71828182845904523536)};
        EXPECT_TRUE(Take("(")) << m_text;
        CValue<T> argument = Expression();
        EXPECT_TRUE(Take(")")) << m_text;
        return {Function(name, argument.value), argument.error};
    }
    static T Function(const std::string& name, T x)
    {
        if (name == "NEG") return Negated(x);
        // The lowest integer has no positive counterpart, and the wrapping negation returns it
        // unchanged.
        if (name == "ABS") return x < 0 ? Negated(x) : x;
        if (name == "SGN") return T(x > 0 ? 1 : (x < 0 ? -1 : 0));
        if constexpr (Integer) {
            if (name == "TRUNC" || name == "FLOOR") return x;
            if (name == "SQRT") return GenApi::ToInt(std::sqrt(double(x)));
        } else {
            if (name == "TRUNC") return std::trunc(x);
            if (name == "FLOOR") return std::floor(x);
            if (name == "SQRT") return std::sqrt(x);
        }
        ADD_FAILURE() << name;
        return 0;
    }
};

// Random formulas of the shapes where readings part: unary minus and "~"
// before brackets, functions and constants, right after binary operators,
// in conditions and branches, and powers near the 64-bit edge.
class CFormulaGenerator {
public:
    // The flag must agree with the number type used for evaluation: integer formulas are generated
    // without PI and E.
    CFormulaGenerator(unsigned seed, bool integer) : m_random(seed), m_integer(integer) {}

    std::string Formula() { return Term(4); }

private:
    std::mt19937 m_random;
    bool m_integer;

    // The distribution includes both ends, hence count - 1, and count must be at least 1. Its
    // algorithm is left to the standard library, so one seed may give other formulas elsewhere;
    // reproduce a failure from the traced text.
    size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }
    template <typename C> std::string OneOf(const C& choices) { return choices[Pick(std::size(choices))]; }

    std::string Atom()
    {
        static const char* const numbers[] = {"0", "1", "2", "3", "7", "16", "0xFF", "40"};
        static const char* const variables[] = {"A", "B", "C", "Z"};
        static const char* const constants[] = {"PI", "E"};
        switch (Pick(m_integer ? 2 : 3)) {
        case 0: return OneOf(numbers);
        case 1: return OneOf(variables);
        default: return OneOf(constants);
        }
    }
    std::string Power()
    {
        // The pairs straddle the 64-bit limit: 2 ** 62, 3 ** 39 and 7 ** 22 fit, while 2 ** 63, 3
        // ** 40 and 7 ** 23 do not. "(0 - 2)" gives a negative base without a unary minus, and
        // "~1" inverts the power, so 2 ** ~1 is -3.
        static const char* const bases[] = {"2", "3", "7", "16", "0xFF", "0", "1", "B", "A", "(0 - 2)"};
        static const char* const exponents[] = {"62", "63", "64", "40", "39", "23", "22", "7",
                                                "C",  "-1", "-3", "~A", "~1"};
        return OneOf(bases) + " ** " + OneOf(exponents);
    }
    std::string Term(int depth)
    {
        static const char* const binaries[] = {"**", "<<", ">>", "&", "|", "^", "*", "/", "%", "+",
                                               "-",  "<",  ">",  "<=", ">=", "=", "<>", "&&", "||"};
        // Ends the recursion; the other cases reach Term again only with a smaller depth.
        if (depth == 0)
            return Pick(4) == 0 ? Power() : Atom();
        switch (Pick(13)) {
        case 0:
        case 1: return Negation(depth);
        case 2: return "~(" + Term(depth - 1) + ")";
        case 3: return "-" + Atom();
        case 4: return "(" + Term(depth - 1) + ")";
        // The true branch is a bare atom because a "-[" opened there would run past the ":" and
        // the evaluator would miss its "]".
        case 5: return Term(depth - 1) + " ? " + Atom() + " : " + Term(depth - 1);
        case 6: return Power();
        case 7: return Term(depth - 1) + " " + OneOf(binaries) + " ~" + Term(depth - 1);
        // Brackets holding negations, one or several, followed by more.
        case 8: return "(" + Negation(depth) + " " + OneOf(binaries) + " " + Term(depth - 1) + ")";
        case 9: return "(" + Term(depth - 1) + " " + OneOf(binaries) + " " + Negation(depth) + ")";
        default: return Term(depth - 1) + " " + OneOf(binaries) + " " + Term(depth - 1);
        }
    }
    // Needs a depth of at least 1. Term(depth - 1) stops at exactly 0, so starting from 0 would
    // step past the end of the recursion.
    std::string Negation(int depth)
    {
        static const char* const functions[] = {"ABS", "NEG", "SGN", "TRUNC", "FLOOR", "SQRT"};
        switch (Pick(m_integer ? 2 : 3)) {
        case 0: return "-(" + Term(depth - 1) + ")";
        case 1: return "-" + std::string(OneOf(functions)) + "(" + Term(depth - 1) + ")";
        default: return "-" + Atom();
        }
    }
};

// The position of a name is its index in the value arrays, so both orders must be changed
// together.
const std::vector<std::string> Names = {"A", "B", "C", "Z"};

// Two NaNs count as equal, which "==" would deny. Other results must match exactly, without a
// tolerance.
template <typename T> bool Same(T a, T b)
{
    if constexpr (std::is_same_v<T, double>)
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b);
    return a == b;
}

// T and the integer flag must agree, as one selects the evaluation call and the other the
// generator and the compiler's mode. Eight seeds with 400 formulas each make 3200 comparisons per
// call.
template <typename T> void CompareRandomFormulas(bool integer, const T* values)
{
    for (unsigned seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
        CFormulaGenerator generator(seed, integer);
        for (int i = 0; i < 400; ++i) {
            std::string text = generator.Formula();
            SCOPED_TRACE(text);
            CValue<T> expected = CReadingOfTheReference<T>(text, Names, values).Evaluate();
            // Constructed outside the try block, so a formula that fails to compile fails the test
            // instead of passing for an expected evaluation error.
            CFormula formula(text, Names, {}, integer ? CFormula::ENumbers::Integer : CFormula::ENumbers::Floating);
            try {
                T value;
                if constexpr (std::is_same_v<T, int64_t>)
                    value = formula.EvaluateInt(values);
                else
                    value = formula.EvaluateFloat(values);
                EXPECT_FALSE(expected.error) << "evaluated to " << value;
                // When an error was expected, the line above has already failed, and comparing
                // with the placeholder value would only add noise.
                EXPECT_TRUE(expected.error || Same(value, expected.value)) << value << " <> " << expected.value;
            } catch (const GenICam::RuntimeException& e) {
                EXPECT_TRUE(expected.error) << e.what();
            }
        }
    }
}

// The small evaluator itself holds the values measured on the reference.
TEST(FormulaRandom, ReadingOfTheReferenceHoldsTheMeasuredValues)
{
    // These stand for A, B, C and Z in that order. For instance "-(Z) + 1 ? 5 : 6" puts the whole
    // conditional under the minus: 0 + 1 is true, 5 is chosen and the result is -5.
    const int64_t ints[] = {7, -3, 16, 0};
    struct CCase {
        const char* formula;
        int64_t expected;
    } cases[] = {
        {"-(A) * 2 + 1", -15}, {"A * -(1) + 1", -14}, {"-(Z) + 1 ? 5 : 6", -5}, {"-(A) = -7", 0},
        {"-A * 2 + 1", -13},   {"2 ** 63", std::numeric_limits<int64_t>::min()},  {"-2 ** 63", std::numeric_limits<int64_t>::min()},
        {"8 & ~1", -1},        {"1 ? 2 : 3 ? 4 : 5", 4}, {"1 ? 2 : 3 > 2", 0},
        {"10 - (-(1)) - 5", 16}, {"1 + (10 - (-(1)) - 5) * 2", 23}, {"(1 + (-(1)) * 2) * 3 + 1", -4},
        {"A - (-(1) + (-(2)) * 3) * 2", -4}, {"3 ** 39", 4052555153018976267},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.formula);
        CValue<int64_t> value = CReadingOfTheReference<int64_t>(c.formula, Names, ints).Evaluate();
        EXPECT_FALSE(value.error);
        EXPECT_EQ(value.value, c.expected);
    }
    // Only the first value is used, as FA = 2.5. "-TRUNC(FA) + 1" is therefore -(2 + 1) = -3, and
    // not -2 + 1.
    const double floats[] = {2.5, -3, 16, 0};
    EXPECT_NEAR(CReadingOfTheReference<double>("2 * -PI + 1", {"FA"}, floats).Evaluate().value, -8.283185307179586,
                1e-12);
    EXPECT_EQ(CReadingOfTheReference<double>("-TRUNC(FA) + 1", {"FA"}, floats).Evaluate().value, -3);
    EXPECT_EQ(CReadingOfTheReference<double>("ABS(1 - (-(FA)) - 5)", {"FA"}, floats).Evaluate().value, 8.5);
}

TEST(FormulaRandom, IntegerFormulasComputeAsTheReferenceReadsThem)
{
    const int64_t values[] = {7, -3, 16, 0};
    CompareRandomFormulas<int64_t>(true, values);
}

TEST(FormulaRandom, FloatingFormulasComputeAsTheReferenceReadsThem)
{
    // The evaluator reports no errors in floating arithmetic, so a RuntimeException from CFormula
    // fails this test, even for a division by Z, which is 0.
    const double values[] = {7, -3, 16, 0};
    CompareRandomFormulas<double>(false, values);
}

} // namespace

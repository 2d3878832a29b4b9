#include "Formula.h"

#include <GenICam/GCException.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using GenApi::CFormula;

namespace {

struct CIntCase {
    const char* formula;
    int64_t expected;
};

// Variables: A = 7, B = -3, C = 0x10
const std::vector<std::string> Names = {"A", "B", "C"};
const int64_t IntValues[] = {7, -3, 16};
const double FloatValues[] = {7.0, -3.0, 16.0};

const CIntCase IntCases[] = {
    {"1 + 2 * 3", 7},
    {"(1 + 2) * 3", 9},
    {"10 - 4 - 3", 3},
    {"2 ** 3 ** 2", 64},
    {"-2 ** 2", 4},
    {"A / 2", 3},
    {"B / 2", -1},
    {"-7 / 2", -3},
    {"A % 4", 3},
    {"B % 2", -1},
    {"0xFF & 0x0F", 15},
    {"0xF0 | 0x0F", 255},
    {"0xFF ^ 0x0F", 240},
    {"~0", -1},
    {"1 << 4", 16},
    {"C >> 2", 4},
    {"-16 >> 2", -4},
    {"1 + 2 = 3", 1},
    {"1 <> 1", 0},
    {"A > B && B < 0", 1},
    {"A < B || C = 16", 1},
    {"!A", 0},
    {"!0", 1},
    {"A >= 7", 1},
    {"A <= 6", 0},
    {"A > 5 ? 100 : 200", 100},
    {"A > 9 ? 100 : B < 0 ? 300 : 400", 300},
    {"1 | 2 & 3", 3},
    {"2 * 3 = 6 & 1", 1},
    {"ABS(B)", 3},
    {"SGN(B)", -1},
    {"NEG(A)", -7},
    {"SQRT(C)", 4},
    {"4.0 * 2", 8},
    {"A * (B + C) / (2 + 3)", 18},
};

struct CFloatCase {
    const char* formula;
    double expected;
};

const CFloatCase FloatCases[] = {
    {"A / 2", 3.5},
    {"1 / 0", std::numeric_limits<double>::infinity()},
    {"2 ** 0.5", std::sqrt(2.0)},
    {"ROUND(2.567, 2)", 2.57},
    {"ROUND(2.5)", 3.0},
    {"TRUNC(-2.7)", -2.0},
    {"FLOOR(-2.5)", -3.0},
    {"CEIL(2.1)", 3.0},
    {"LN(E)", 1.0},
    {"LG(1000)", 3.0},
    {"EXP(0)", 1.0},
    {"SIN(0) + COS(0)", 1.0},
    {"ATAN(1) * 4", 3.14159265358979323846},
    {"ASIN(1) * 2", 3.14159265358979323846},
    {"ACOS(1)", 0.0},
    {"TAN(0)", 0.0},
    {"PI", 3.14159265358979323846},
    {"0x10 + 0.5", 16.5},
    {"0xFFFFFFFFFFFFFFFF", 9223372036854775807.0},
    {"1 << 64", 1.0},
    {"C & 0x30", 16.0},
    {"A % 4.5", 2.5},
    {"1.5e3 / C", 93.75},
    {"A > 5 ? 1.25 : 2.5", 1.25},
};

TEST(Formula, IntegerEvaluationFollowsPrecedenceAndWraps)
{
    for (const CIntCase& c : IntCases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(CFormula(c.formula, Names, {}, CFormula::ENumbers::Integer).EvaluateInt(IntValues), c.expected);
    }
}

// The operator table that camera descriptions are written and checked
// against, tightest first: unary operators, **, << >>, * / %, + -,
// < > <= >=, = <>, then & | ^ on one level, &&, ||, and ? : (right to left);
// every binary operator takes its operands left to right. Each row sets two
// neighbours against each other, or one against itself.
TEST(Formula, OperatorTableOfTheStandard)
{
    struct CCase {
        const char* formula;
        int64_t expected;
        int64_t a = 7;
    };
    const CCase cases[] = {
        {"2 ** 3 ** 2", 64},      {"2 * 3 ** 2", 18},       {"-2 ** 2", 4},           {"2 ** 2 ** 0", 1},
        {"7 - 2 - 1", 4},         {"64 / 4 / 2", 8},        {"7 % 4 * 2", 6},         {"2 * 7 % 4", 2},
        {"1 + 2 * 3", 7},         {"10 - 2 + 3", 11},       {"-7 % 3", -1},
        {"1 + 1 << 2", 5},        {"1 << 2 + 1", 5},        {"1 + 2 << 1", 5},        {"1 << 1 * 3", 6},
        {"8 >> 1 + 1", 5},        {"C >> 2 + 1", 5},        {"3 - 1 << 1", 1},        {"A + 1 >> 1", 7},
        {"0 - 7 >> 1", -3},       {"W * H * BPP >> 3", 307200},                       {"2 * 1 << 2", 8},
        {"1 << 2 << 1", 8},       {"(1 + 1) << 2", 8},      {"64 >> 2 >> 1", 8},      {"1 << 2 < 5", 1},
        {"8 >> 1 >= 4", 1},       {"3 > 2 > 1", 0},         {"1 < 2 = 1", 1},         {"2 = 2 < 1", 0},
        {"1 = 1 <> 0", 1},        {"1 = 1 & 2", 0},         {"2 & 3 = 3", 0},         {"1 | 8 ^ 1", 8},
        {"6 ^ 3 & 1", 1},         {"1 | 2 & 0", 0},         {"A & 3 | 8 ^ 1", 8, 5},  {"1 | 2 & 3", 3},
        {"1 ^ 6 & 3", 3},         {"6 & 3 ^ 1", 3},         {"1 ^ 3 | 4", 6},         {"4 | 1 ^ 1", 4},
        {"1 | 2 && 0", 0},        {"0 && 1 || 1", 1},       {"1 || 0 && 0", 1},       {"0 || 1 ? 5 : 6", 5},
        {"1 ? 2 : 0 ? 3 : 4", 2}, {"0 ? 2 : 0 ? 3 : 4", 4}, {"0 ? 1 : 2 + 3", 5},     {"~0 + 1", 0},
        {"!0 + 1", 2},            {"-(1 + 2) * 2", -6},     {"(2 ** 3) ** 2 = 2 ** 3 ** 2", 1},
        {"A > 9 ? 100 : B < 0 ? 300 : 400", 300},
    };
    const std::vector<std::string> names = {"A", "B", "C", "W", "H", "BPP"};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const int64_t ints[] = {c.a, -3, 16, 640, 480, 12};
        const double floats[] = {static_cast<double>(c.a), -3, 16, 640, 480, 12};
        EXPECT_EQ(CFormula(c.formula, names, {}, CFormula::ENumbers::Integer).EvaluateInt(ints), c.expected);
        EXPECT_EQ(CFormula(c.formula, names).EvaluateFloat(floats), static_cast<double>(c.expected));
    }
}

// A literal beyond the largest integer reads as the largest integer; a shift
// count is taken modulo 64; arithmetic wraps.
TEST(Formula, IntegerLiteralsSaturateAndShiftCountsWrap)
{
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t highest = std::numeric_limits<int64_t>::max();
    const CIntCase cases[] = {
        {"18446744073709551615", highest},
        {"0xFFFFFFFFFFFFFFFF", highest},
        {"0xFFFFFFFFFFFFFFFF = -1", 0},
        {"(0x8000000000000000) / -1", -highest},
        {"9223372036854775807", highest},
        {"0x7FFFFFFFFFFFFFFF + 1", lowest},
        {"1 << 63", lowest},
        {"1 << 64", 1},
        {"1 << -1", lowest},
        {"-16 >> 66", -4},
    };
    for (const CIntCase& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(CFormula(c.formula, Names, {}, CFormula::ENumbers::Integer).EvaluateInt(IntValues), c.expected);
    }
}

TEST(Formula, IntegerFormulasRefuseLiteralsTheyWouldTruncateOrWrap)
{
    const char* refused[] = {"2.9", "2.5 * 4", "A * 0.1", "18446744073709551616", "99999999999999999999999 - 1", "1e30"};
    for (const char* formula : refused) {
        SCOPED_TRACE(formula);
        EXPECT_THROW(CFormula(formula, Names, {}, CFormula::ENumbers::Integer), GenICam::RuntimeException);
        // A floating formula takes them as they are.
        EXPECT_NO_THROW(CFormula(formula, Names));
    }
}

TEST(Formula, FloatingEvaluation)
{
    for (const CFloatCase& c : FloatCases) {
        SCOPED_TRACE(c.formula);
        double value = CFormula(c.formula, Names).EvaluateFloat(FloatValues);
        if (std::isinf(c.expected))
            EXPECT_EQ(value, c.expected);
        else
            EXPECT_NEAR(value, c.expected, 1e-9);
    }
}

TEST(Formula, VariablesShadowConstantsAndExpressionsExpand)
{
    const int64_t values[] = {5};
    EXPECT_EQ(CFormula("E * 2", {"E"}).EvaluateInt(values), 10);
    std::map<std::string, std::string> expressions = {{"TWICE", "E * 2"}};
    EXPECT_EQ(CFormula("TWICE + 1", {"E"}, expressions).EvaluateInt(values), 11);
}

TEST(Formula, IntegerDivisionByZeroIsAnError)
{
    const int64_t zero[] = {0, 0, 0};
    EXPECT_THROW(CFormula("1 / A", Names).EvaluateInt(zero), GenICam::RuntimeException);
    EXPECT_THROW(CFormula("1 % A", Names).EvaluateInt(zero), GenICam::RuntimeException);
    // The branch not taken is not evaluated.
    EXPECT_EQ(CFormula("A = 0 ? 0 : 10 / A", Names).EvaluateInt(zero), 0);
    EXPECT_EQ(CFormula("A <> 0 && 10 / A", Names).EvaluateInt(zero), 0);
}

TEST(Formula, SyntaxErrorsAreRejectedAtCompilation)
{
    const char* bad[] = {
        "", "1 +", "(1 + 2", "1 + 2)", "UNKNOWN + 1", "FOO(1)", "1 ? 2", "0x", "1 $ 2", "SIN 1", "3 4",
    };
    for (const char* formula : bad) {
        SCOPED_TRACE(formula);
        EXPECT_THROW(CFormula(formula, Names), GenICam::RuntimeException);
    }
}

TEST(Formula, DeepNestingIsBounded)
{
    std::string deep(5000, '(');
    deep += "1" + std::string(5000, ')');
    EXPECT_THROW(CFormula(deep, Names), GenICam::RuntimeException);
    std::string longChain = "1";
    for (int i = 0; i < 5000; ++i)
        longChain += "+1";
    EXPECT_THROW(CFormula(longChain, Names), GenICam::RuntimeException);
    // A long flat chain is no nesting: it is evaluated in a loop.
    std::string sum = "A";
    for (int i = 1; i < 1000; ++i)
        sum += i % 2 ? " - 1" : " + 3";
    EXPECT_EQ(CFormula(sum, Names, {}, CFormula::ENumbers::Integer).EvaluateInt(IntValues), 7 - 500 * 1 + 499 * 3);
    std::map<std::string, std::string> selfReferencing = {{"X", "X + 1"}};
    EXPECT_THROW(CFormula("X", {}, selfReferencing), GenICam::RuntimeException);
    // Each level doubles the size: fourteen levels must not take forever.
    std::map<std::string, std::string> doubling;
    for (char level = 'A'; level < 'O'; ++level)
        doubling[std::string(1, level)] = std::string(1, level + 1) + " + " + std::string(1, level + 1);
    doubling["O"] = "1";
    try {
        CFormula("A", {}, doubling);
        ADD_FAILURE() << "compiled";
    } catch (const GenICam::RuntimeException& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

} // namespace

#include "Formula.h"

#include <GenApi/GenApi.h>
#include <GenICam/GCException.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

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
    {"A > B && B < 0", 0},
    {"A < B || C = 16", 0},
    {"!A", 0},
    {"!0", 1},
    {"A >= 7", 1},
    {"A <= 6", 0},
    {"A > 5 ? 100 : 200", 100},
    {"A > 9 ? 100 : B < 0 ? 300 : 400", 300},
    {"1 | 2 & 3", 3},
    {"2 * 3 = 6 & 1", 0},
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
// against, tightest first: unary operators; ** << >> & | ^ on one level;
// * / %; + -; < > <= >= = <> && || on one level; ? :. Every level takes its
// operands left to right. Each row sets two neighbours against each other,
// or one against itself.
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
        {"1 | 2 && 0", 0},        {"0 && 1 || 1", 1},       {"1 || 0 && 0", 0},       {"0 || 1 ? 5 : 6", 5},
        {"1 ? 2 : 0 ? 3 : 4", 3}, {"0 ? 2 : 0 ? 3 : 4", 4}, {"0 ? 1 : 2 + 3", 5},     {"~0 + 1", 0},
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

std::vector<std::string> Columns(const std::string& line)
{
    std::vector<std::string> columns;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');)
        columns.push_back(cell);
    return columns;
}

// Every ordered pair of binary operators, "a op1 b op2 c" with constants for
// which the two groupings differ, and the value the reference GenApi gives.
TEST(Formula, EveryOperatorPairAsTheReferenceComputesIt)
{
    std::ifstream table(ZV_GENAPI_TEST_DATA "/operator-pairs.tsv");
    ASSERT_TRUE(table.is_open());
    bool read = false;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> columns = Columns(line);
        ASSERT_GE(columns.size(), 2u) << line;
        SCOPED_TRACE(columns[0]);
        EXPECT_EQ(CFormula(columns[0], {}, {}, CFormula::ENumbers::Integer).EvaluateInt(nullptr),
                  std::stoll(columns[1]));
        read = true;
    }
    EXPECT_TRUE(read);
}

// Readings of the same reference beyond the pairs. A "? :" condition is all
// that comes before the "?", its else branch runs to the next comparison or
// "?"; a "~" right after an operator of the tightest level inverts that
// operation's result. The last two rows are refused there; we keep their C
// value.
TEST(Formula, TernariesAndInversionsAsTheReferenceComputesThem)
{
    const CIntCase cases[] = {
        {"1 ? 2 : 3 ? 4 : 5", 4},
        {"A = 7 ? 8 : A = 6 ? 16 : 12", 12},
        {"1 ? 2 : 3 > 2", 0},
        {"Z = 0 ? 1 : 2 ? 3 : 4", 3},
        {"(A = 7) ? 8 : (A = 6) ? 16 : 12", 16},
        {"8 & ~1", -1},
        {"7 & ~1", -2},
        {"(W + 15) & ~15", -16},
        {"8 & ~(1)", -1},
        {"4 & ~(3)", -1},
        {"8 | ~(1)", -10},
        {"8 << ~(1)", -17},
        {"3 ** ~1", -4},
        {"A ** ~1", -8},
        // Kept on purpose: a variable there reads as a number does, where
        // the reference reads the variable at an index worked out from its own.
        {"8 & ~A", -1},            {"1 << ~Z", -2},
        {"~1 & 7", 6},
        {"7 & (~1)", 6},
        {"1 + ~1", -1},
        {"2 * ~1", -4},
        {"3 & -1", 3},
        {"A + ~1 * 2", 3},
        {"5 - ~0", 6},
        {"A > 5 ? A < 10 ? 1 : 2 : 3", 1},
        {"1 - -1", 2},
    };
    const std::vector<std::string> names = {"A", "B", "C", "Z", "W"};
    const int64_t ints[] = {7, -3, 16, 0, 640};
    const double floats[] = {7, -3, 16, 0, 640};
    for (const CIntCase& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(CFormula(c.formula, names, {}, CFormula::ENumbers::Integer).EvaluateInt(ints), c.expected);
        EXPECT_EQ(CFormula(c.formula, names).EvaluateFloat(floats), static_cast<double>(c.expected));
    }
}

// A minus before a bracket, a function or a named constant negates all that
// follows it up to the end of the enclosing expression, comparisons, logic
// and a following "? :" included; before a variable or a number it binds as
// in C. Values measured on the reference (A = 7, B = -3, Z = 0).
TEST(Formula, MinusBeforeABracketNegatesTheRestOfItsExpression)
{
    const CIntCase cases[] = {
        {"-(A) + 1", -8},          {"- (A) + 1", -8},        {"-A + 1", -6},
        {"-(A) * 2 + 1", -15},     {"-(A) / 2 + 1", -4},     {"(-(A) + 1) * 2", -16},
        {"A * -(1) + 1", -14},     {"B * -(A) - 1", 18},     {"A < -(1) + 10", 0},
        {"-(A) = -7", 0},          {"-(A) & 1", -1},         {"-(A) || 0", -1},
        {"-(A) ? 1 : 2", -1},      {"-(Z) + 1 ? 5 : 6", -5}, {"-(2) ** 2 + 1", -5},
        {"-ABS(B) + 1", -4},       {"1 ? -(A) + 1 : 2", -8}, {"(-(A) - 1) * -(2) + 1", 18},
        // Where the rest is only tighter operators, or the minus is before a
        // variable or a number, both readings agree.
        {"-A * 2 + 1", -13},       {"-7 + 1", -6},           {"(-A) + 1", -6},
        {"2 * -A + 1", -13},       {"-A ** 2", 49},          {"-(A + 1) * 2", -16},
        {"-(A) * 2", -14},         {"-(A) << 1", -14},       {"+(A) * 2 + 1", 15},
        {"NEG(A) + 1", -6},
        // A bracket holding such a minus takes in what follows it, up to the
        // end of its own enclosing expression: the minus took its ")".
        {"10 - (-(1)) - 5", 16},   {"10 - (-(A)) + 1", 16},  {"2 * (-(1)) + 5", 8},
        {"10 - (2 * -(1)) - 5", 17}, {"10 - (-(1)) - 5 - 1", 17}, {"10 - (-(1)) * 2 + 5", 7},
        {"10 - (-(1)) = 11", 10},  {"10 - (-(1)) ? 2 : 3", 8}, {"1 + (10 - (-(1)) - 5) * 2", 23},
        {"(1 + (-(1)) * 2) * 3 + 1", -4}, {"A - (-(1) + (-(2)) * 3) * 2", -4},
        {"(-(A)) + 1", -6},        {"(-(1)) - 5", -6},       {"0 + (-(1)) - 5", -6},
        {"(-(A) + 1)", -8},        {"10 - (-A) - 5", 12},
    };
    const std::vector<std::string> names = {"A", "B", "Z"};
    const int64_t ints[] = {7, -3, 0};
    for (const CIntCase& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(CFormula(c.formula, names, {}, CFormula::ENumbers::Integer).EvaluateInt(ints), c.expected);
    }
    const CFloatCase floatCases[] = {
        {"-TRUNC(FA) + 1", -3},
        {"-SQRT(4) + 1", -3},
        {"-(FA) ** 2", -6.25},
        {"-E + 1", -3.718281828459045},
        {"2 * -PI + 1", -8.283185307179586},
        {"-ABS(FN) * 2", -3},
        {"-E", -2.718281828459045},
        {"-PI * 2", -6.283185307179586},
        {"NEG(FA) + 1", -1.5},
        {"-FA + 1", -1.5},
        {"10 - (-FLOOR(FA)) - 5", 17},
        {"10 - (-PI) - 5", 18.141592653589793},
        {"10 - (-E) - 5", 17.718281828459045},
        {"ABS(-(FA)) - 5", 7.5},
        {"ABS(1 - (-(FA)) - 5)", 8.5},
        {"ABS(-(FA) + 1) * 2", 7},
        {"10 - (NEG(FA)) - 5", 7.5},
    };
    const double floats[] = {2.5, -1.5};
    for (const CFloatCase& c : floatCases) {
        SCOPED_TRACE(c.formula);
        EXPECT_NEAR(CFormula(c.formula, {"FA", "FN"}).EvaluateFloat(floats), c.expected, 1e-12);
    }
    // An integer formula's variable named E is a variable, so its minus binds tightly.
    const int64_t seven[] = {7};
    EXPECT_EQ(CFormula("-E + 1", {"E"}, {}, CFormula::ENumbers::Integer).EvaluateInt(seven), -6);
    // The bracket a converter's formula reads its register in.
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription><Integer Name='Raw'><Value>30</Value></Integer>"
                           "<Converter Name='Conv'><FormulaTo>FROM</FormulaTo>"
                           "<FormulaFrom>10 - (-(TO)) - 5</FormulaFrom><pValue>Raw</pValue></Converter>"
                           "</RegisterDescription>");
    EXPECT_EQ(dynamic_cast<GenApi::IFloat&>(*map._GetNode("Conv")).GetValue(), 45);
}

// Only a ")" a negation took lets a bracket end without one.
TEST(Formula, BracketsARestNegationLeavesOpenStillBalance)
{
    const char* bad[] = {"-(1)) + 2", "(1 + 2", "-(1)) + (2", "ABS(1", "(A))"};
    for (const char* formula : bad) {
        SCOPED_TRACE(formula);
        EXPECT_THROW(CFormula(formula, Names), GenICam::RuntimeException);
    }
    std::map<std::string, std::string> expressions = {{"HALF", "(-(A)) + 1"}, {"OPEN", "-(A))"}};
    EXPECT_EQ(CFormula("(HALF) * 2", Names, expressions).EvaluateFloat(FloatValues), -12);
    EXPECT_THROW(CFormula("(OPEN", Names, expressions), GenICam::RuntimeException);
}

// Integer powers are exact up to the largest integer; beyond 64 bits, and 0
// to a negative power, they give the lowest integer, as in the reference.
TEST(Formula, IntegerPowersBeyond64BitsGiveTheLowestInteger)
{
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const CIntCase cases[] = {
        {"0xFF ** C", lowest}, {"16 ** 16", lowest},     {"2 ** 63", lowest},     {"3 ** 40", lowest},
        {"7 ** 23", lowest},   {"0 ** -1", lowest},      {"0 ** -3", lowest},     {"4 < 0 ** -1", 0},
        {"-2 ** 63", lowest},  {"2 ** 62 * 2", lowest},  {"2 ** 62", int64_t{1} << 62},
        {"2 ** -1", 0},        {"-3 ** 41", lowest},     {"1 ** -5", 1},
        // Between 2^53 and 2^63 no double holds them.
        {"3 ** 39", 4052555153018976267},  {"7 ** 22", 3909821048582988049},
        {"0xFF ** 7", 70110209207109375},  {"3037000499 ** 2", 9223372030926249001},
        {"0x7FFFFFFFFFFFFFFF ** 1", std::numeric_limits<int64_t>::max()},
        {"(0 - 3) ** 39", -4052555153018976267}, {"-1 ** -3", -1}, {"-1 ** -2", 1},
    };
    for (const CIntCase& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(CFormula(c.formula, Names, {}, CFormula::ENumbers::Integer).EvaluateInt(IntValues), c.expected);
    }
}

// The four formula kinds share the table and the names. Inputs: REG = 6,
// PF = Mono16's code, A = 7, B = -3; converters read their inputs the same
// way in FormulaFrom.
TEST(Formula, EveryFormulaKindComputesAsTheReference)
{
    struct CCase {
        const char* formula;
        double integer;   // IntSwissKnife, IntConverter
        double floating;  // SwissKnife, Converter
    } cases[] = {
        {"REG &amp; 0x4 = 0x4", 1, 1},
        {"PF &amp; 0x00FF0000 &gt;&gt; 16", 16, 16},
        {"A | 1 &lt;&lt; 4", 112, 112},
        {"A &gt; B &amp;&amp; B &lt; 0", 0, 0},
        {"A = 7 ? 8 : A = 6 ? 16 : 12", 12, 12},
        {"E * 2", 14, 2 * 2.71828182845904523536},
        {"PI + 1", 8, 3.14159265358979323846 + 1},
        {"-(REG) + 100", -106, -106},
    };
    const std::string inputs = "<pVariable Name='REG'>Reg</pVariable><pVariable Name='PF'>PF</pVariable>"
                               "<pVariable Name='A'>A</pVariable><pVariable Name='B'>B</pVariable>"
                               "<pVariable Name='E'>A</pVariable><pVariable Name='PI'>A</pVariable>";
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const std::string formula = c.formula;
        const std::string converter = inputs + "<FormulaTo>FROM</FormulaTo><FormulaFrom>" + formula +
                                      "</FormulaFrom><pValue>Reg</pValue>";
        GenApi::CNodeMapRef map;
        map._LoadXMLFromString(
            "<RegisterDescription><Integer Name='Reg'><Value>6</Value></Integer>"
            "<Integer Name='PF'><Value>0x01100007</Value></Integer><Integer Name='A'><Value>7</Value></Integer>"
            "<Integer Name='B'><Value>-3</Value></Integer>"
            "<IntSwissKnife Name='IntSwissKnife'>" + inputs + "<Formula>" + formula + "</Formula></IntSwissKnife>"
            "<SwissKnife Name='SwissKnife'>" + inputs + "<Formula>" + formula + "</Formula></SwissKnife>"
            "<IntConverter Name='IntConverter'>" + converter + "</IntConverter>"
            "<Converter Name='Converter'>" + converter + "</Converter></RegisterDescription>");
        for (const char* kind : {"IntSwissKnife", "IntConverter"})
            EXPECT_EQ(dynamic_cast<GenApi::IInteger&>(*map._GetNode(kind)).GetValue(), static_cast<int64_t>(c.integer))
                << kind;
        for (const char* kind : {"SwissKnife", "Converter"})
            EXPECT_NEAR(dynamic_cast<GenApi::IFloat&>(*map._GetNode(kind)).GetValue(), c.floating, 1e-12) << kind;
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

// An integer formula's variable named E is the variable; a floating
// formula's E and PI are the constants whatever its variables are called.
TEST(Formula, VariablesShadowConstantsOnlyInIntegerFormulas)
{
    const CFormula::ENumbers integer = CFormula::ENumbers::Integer;
    const int64_t ints[] = {7};
    const double floats[] = {7};
    EXPECT_EQ(CFormula("E * 2", {"E"}, {}, integer).EvaluateInt(ints), 14);
    EXPECT_EQ(CFormula("PI + 1", {"PI"}, {}, integer).EvaluateInt(ints), 8);
    EXPECT_NEAR(CFormula("E * 2", {"E"}).EvaluateFloat(floats), 5.43656365691809, 1e-12);
    EXPECT_NEAR(CFormula("PI + 1", {"PI"}).EvaluateFloat(floats), 4.14159265358979, 1e-12);
    // Any other spelling is a name like the rest.
    EXPECT_EQ(CFormula("e * 2", {"e"}).EvaluateFloat(floats), 14);
    std::map<std::string, std::string> expressions = {{"TWICE", "E * 2"}};
    EXPECT_EQ(CFormula("TWICE + 1", {"E"}, expressions, integer).EvaluateInt(ints), 15);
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
    // Real nesting is refused beyond the limit, never a deep recursion.
    for (const char* open : {"(", "~(", "-(", "ABS("}) {
        std::string deep;
        for (int i = 0; i < 5000; ++i)
            deep += open;
        deep += "1" + std::string(5000, ')');
        EXPECT_THROW(CFormula(deep, Names), GenICam::RuntimeException) << open;
    }
    // Each rest-negation nests what follows it: hundreds, as descriptions write them, compute.
    auto repeated = [](const std::string& text, int times, const std::string& last) {
        std::string chain;
        for (int i = 0; i < times; ++i)
            chain += text;
        return chain + last;
    };
    const std::pair<std::string, double> negated[] = {
        {repeated("-(1) * ", 300, "1"), 1},  {repeated("-(1) * ", 301, "1"), -1},
        {repeated("(-(A)) + ", 300, "0"), -2100}, {repeated("(-(A)) + ", 301, "0"), -2107},
        {repeated("-PI * ", 250, "0"), 0},
    };
    for (const auto& [text, expected] : negated) {
        SCOPED_TRACE(text.substr(0, 20) + " x" + std::to_string(text.size()));
        try {
            EXPECT_EQ(CFormula(text, Names).EvaluateFloat(FloatValues), expected);
        } catch (const GenICam::RuntimeException& e) {
            ADD_FAILURE() << e.what();
        }
    }
    std::string negations;
    for (int i = 0; i < 5000; ++i)
        negations += "-(1) + ";
    EXPECT_THROW(CFormula(negations + "1", Names), GenICam::RuntimeException);
}

// Long flat chains are no nesting: they are evaluated in a loop, whatever
// their length, binary operators, alternatives and runs of prefix operators
// alike. Alternatives are read as the reference reads them: each "?" takes
// all before it as its condition.
TEST(Formula, LongFlatChainsAreComputed)
{
    auto repeated = [](const std::string& text, int times, const std::string& prefix = "") {
        std::string chain = prefix;
        for (int i = 0; i < times; ++i)
            chain += text;
        return chain;
    };
    auto alternatives = [](int count, const std::string& before, const std::string& after) {
        std::string chain;
        for (int i = 0; i < count; ++i)
            chain += before + "A = " + std::to_string(i) + after + " ? " + std::to_string(1000 + i) + " : ";
        return chain + "-1";
    };
    std::string sum = "A";
    for (int i = 1; i < 1000; ++i)
        sum += i % 2 ? " - 1" : " + 3";
    const std::pair<std::string, int64_t> chains[] = {
        {sum, 7 - 500 * 1 + 499 * 3},
        {repeated("+1", 5000, "1"), 5001},
        {alternatives(300, "", ""), -1},
        {alternatives(2000, "", ""), -1},
        {alternatives(5000, "", ""), -1},
        {alternatives(300, "(", ")"), 1299},
        {repeated("~", 5001, "") + "1", -2},
        {repeated("-~", 5000, "") + "1", 5001},
        {repeated(" -~1", 5000, "1"), 10001},
        {repeated(" + ~1", 5000, "1"), -9999},
        {repeated(" & ~A", 5001, "0xFF"), -8},
        {repeated("!", 3000, "") + "A", 1},
    };
    for (const auto& [text, expected] : chains) {
        SCOPED_TRACE(text.substr(0, 40));
        try {
            EXPECT_EQ(CFormula(text, Names, {}, CFormula::ENumbers::Integer).EvaluateInt(IntValues), expected);
            EXPECT_EQ(CFormula("(" + text + ")", Names).EvaluateFloat(FloatValues), static_cast<double>(expected));
        } catch (const GenICam::RuntimeException& e) {
            std::string problem = e.what();
            ADD_FAILURE() << problem.substr(problem.rfind(": "));
        }
    }
}

TEST(Formula, NamedSubExpressionsAreBounded)
{
    std::map<std::string, std::string> selfReferencing = {{"X", "X + 1"}};
    EXPECT_THROW(CFormula("X", {}, selfReferencing), GenICam::RuntimeException);
    // Each level doubles the size: fourteen levels must not take forever.
    std::map<std::string, std::string> doubling;
    for (int level = 0; level < 14; ++level) {
        std::string next = "N" + std::to_string(level + 1);
        doubling["N" + std::to_string(level)] = next + " + " + next;
    }
    doubling["N14"] = "1";
    try {
        CFormula("N0", {}, doubling);
        ADD_FAILURE() << "compiled";
    } catch (const GenICam::RuntimeException& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

} // namespace

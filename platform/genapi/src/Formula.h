#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi {

// A compiled formula of the SwissKnife/Converter language. Variables are
// numbered in the order given at compilation; their values are supplied per
// evaluation. Integer evaluation follows the IntSwissKnife rules (64-bit
// two's complement, division by zero is an error), floating evaluation the
// SwissKnife rules (IEEE double).
class CFormula {
public:
    static constexpr unsigned MaxNesting = 1000;
    // Named sub-expressions can multiply a formula's size; keep what they
    // add to its own text bounded.
    static constexpr size_t MaxOperations = 10000;

    // An integer formula refuses literals it could only truncate or wrap.
    enum class ENumbers : uint8_t { Floating, Integer };

    CFormula() = default;
    // Throws GenICam::RuntimeException on a syntax error, an unknown name,
    // a literal the number type cannot hold or too deep nesting. Named
    // sub-expressions are expanded where used.
    CFormula(std::string_view text, const std::vector<std::string>& variables,
             const std::map<std::string, std::string>& expressions = {}, ENumbers numbers = ENumbers::Floating);

    // A formula that did not compile: its node loads and fails when used.
    static CFormula Unusable(std::string problem);
    // Why the formula cannot be used; null for a compiled one.
    const std::string* Problem() const { return m_problem.get(); }
    // How deep its evaluation recurses.
    unsigned Height() const { return m_root < 0 ? 0 : m_ops[static_cast<size_t>(m_root)].height; }

    int64_t EvaluateInt(const int64_t* variables) const;
    double EvaluateFloat(const double* variables) const;

    enum class EOp : uint8_t {
        Constant, Variable, Negate, Plus, BitNot, LogicalNot,
        Add, Sub, Mul, Div, Mod, Pow, BitAnd, BitOr, BitXor, ShiftLeft, ShiftRight,
        Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, LogicalAnd, LogicalOr, Ternary,
        Sgn, Neg, Atan, Cos, Sin, Tan, Abs, Exp, Ln, Lg, Sqrt, Trunc, Floor, Ceil, Round, Round2, Asin, Acos
    };
    struct COp {
        EOp op;
        double constant = 0;    // Constant
        int64_t intConstant = 0;
        uint32_t variable = 0;  // Variable
        int32_t operands[3] = {-1, -1, -1};
        // The chained operation whose left operand this is: chains like
        // a+b+c+..., c1?a:c2?b:... or ~-~x are climbed in a loop, not by
        // recursion.
        int32_t leftOf = -1;
        uint32_t height = 1;    // bounds the evaluation's recursion
    };
    static bool IsBinary(EOp op) { return op >= EOp::Add && op <= EOp::LogicalOr; }
    // Operations whose left, or only, operand is climbed in a loop.
    static bool IsChained(EOp op) { return (op >= EOp::Negate && op <= EOp::LogicalOr) || op == EOp::Ternary; }

private:
    void __CheckUsable() const;

    std::vector<COp> m_ops;  // tree in a flat array
    int m_root = -1;
    std::unique_ptr<const std::string> m_problem;
    friend class CFormulaParser;
};

// Truncates toward zero; NaN gives 0 and values out of range the nearest end.
int64_t ToInt(double value);

} // namespace GenApi

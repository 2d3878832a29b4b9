/*
 * Turns a printf-style format and an array of typed arguments into text. One pass walks the
 * format: plain characters are copied, while a placeholder is parsed, paired with the next
 * argument and, if the types agree, printed by snprintf. Integers are first narrowed to their
 * Windows width and then printed through 64-bit conversions, so the host's own size of long
 * doesn't matter. Parsing and printing share one argument cursor and one output string, which is
 * held to FORMAT_STRING_MAX characters.
 */
#include "FormatString.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace GenICam {
namespace Client {

namespace {

const char* const kBadArgument = "<?>";

// Bits that a length modifier keeps of an integer argument, Windows sizes (long is 32 bits).
unsigned WidthOfModifier(const std::string& modifier) {
    if (modifier == "hh") return 8;
    if (modifier == "h") return 16;
    if (modifier.empty() || modifier == "l" || modifier == "I32") return 32;
    return 64;  // ll, I64, I, z, j, t, L, q
}

// The casts drop the high bits and then extend the sign: 0xFFFFFFFF at 32 bits becomes -1.
int64_t SignedOfWidth(uint64_t value, unsigned bits) {
    switch (bits) {
        case 8: return static_cast<int8_t>(value);
        case 16: return static_cast<int16_t>(value);
        case 32: return static_cast<int32_t>(value);
        default: return static_cast<int64_t>(value);
    }
}

// Clears the bits above the width, so that -1, stored as 64 one bits, prints as 0xFFFFFFFF for %X.
// The test for 64 comes first because shifting a 64-bit value by 64 is undefined.
uint64_t UnsignedOfWidth(uint64_t value, unsigned bits) {
    return bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1);
}

struct PLACEHOLDER {
    std::string flags;  // flags, width and precision as written ('*' resolved)
    std::string modifier;
    // Stays 0 when the format ends before a conversion character, which tells Run to stop.
    char conversion = 0;
};

// Serves one Run: the cursor and the output are not reset. The arguments are borrowed and must
// outlive it.
class CFormatter {
public:
    CFormatter(const CFormatArg* args, size_t count) : m_args(args), m_count(count) {}

    std::string Run(const char* format) {
        for (const char* p = format; *p != '\0' && m_out.size() < FORMAT_STRING_MAX;) {
            if (*p != '%') {
                m_out += *p++;
                continue;
            }
            // A doubled percent sign takes no argument, so the cursor stays put.
            if (p[1] == '%') {
                m_out += '%';
                p += 2;
                continue;
            }
            PLACEHOLDER placeholder;
            p = __ParsePlaceholder(p + 1, placeholder);
            if (placeholder.conversion == 0) break;  // format ends inside a placeholder
            __Emit(placeholder);
        }
        if (m_out.size() > FORMAT_STRING_MAX) m_out.resize(FORMAT_STRING_MAX);
        return m_out;
    }

private:
    const CFormatArg* __Next() { return m_next < m_count ? &m_args[m_next++] : nullptr; }

    // Expects p just behind the percent sign and returns the position after the conversion
    // character. The parts are read in printf's order: flags, width, precision, modifier,
    // conversion. The flag loop tests for the end of the text itself because strchr also finds the
    // terminating zero.
    const char* __ParsePlaceholder(const char* p, PLACEHOLDER& placeholder) {
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) placeholder.flags += *p++;
        __ParseNumber(p, placeholder.flags);
        if (*p == '.') {
            placeholder.flags += *p++;
            __ParseNumber(p, placeholder.flags);
        }
        // Longer modifiers stand before their own prefixes. If "I" were tried before "I64", %I64u
        // would leave '6' as its conversion character.
        static const char* const kModifiers[] = {"I64", "I32", "hh", "ll", "h", "l", "I", "z", "j", "t", "L", "q"};
        for (const char* modifier : kModifiers) {
            const size_t length = std::strlen(modifier);
            if (std::strncmp(p, modifier, length) == 0) {
                placeholder.modifier = modifier;
                p += length;
                break;
            }
        }
        if (*p != '\0') placeholder.conversion = *p++;
        return p;
    }

    // Moves the caller's p forward. A '*' takes its number from the argument list before the value
    // does, so "%*d" with 4 and 7 becomes "%4d" printing 7. A missing or non-integer argument
    // counts as 0.
    void __ParseNumber(const char*& p, std::string& into) {
        if (*p == '*') {
            const CFormatArg* arg = __Next();
            const bool isInteger = arg != nullptr && arg->Kind() != CFormatArg::EKind::Text &&
                                   arg->Kind() != CFormatArg::EKind::Real && arg->Kind() != CFormatArg::EKind::Pointer;
            into += std::to_string(isInteger ? static_cast<int32_t>(arg->Integer()) : 0);
            ++p;
            return;
        }
        while (*p >= '0' && *p <= '9') into += *p++;
    }

    // Takes one argument whatever the conversion turns out to be, so a mismatch uses up its
    // argument and later placeholders keep their pairing.
    void __Emit(const PLACEHOLDER& placeholder) {
        const CFormatArg* arg = __Next();
        // The written modifier is left out here: integers are passed as 64-bit values and need the
        // PRI macros' own length modifier.
        const std::string head = "%" + placeholder.flags;
        const unsigned bits = WidthOfModifier(placeholder.modifier);
        const bool isInteger = arg != nullptr && (arg->Kind() == CFormatArg::EKind::Signed ||
                                                  arg->Kind() == CFormatArg::EKind::Unsigned);
        switch (placeholder.conversion) {
            case 'd':
            case 'i':
                // Signed and unsigned arguments are both accepted; the conversion, not the
                // argument's type, decides how the bits are read.
                if (!isInteger) return __Append(kBadArgument);
                return __Print(head + PRId64, SignedOfWidth(arg->Integer(), bits));
            case 'u': return __PrintUnsigned(head + PRIu64, arg, bits, isInteger);
            case 'x': return __PrintUnsigned(head + PRIx64, arg, bits, isInteger);
            case 'X': return __PrintUnsigned(head + PRIX64, arg, bits, isInteger);
            case 'o': return __PrintUnsigned(head + PRIo64, arg, bits, isInteger);
            case 'c':
                if (!isInteger) return __Append(kBadArgument);
                return __Print(head + "c", static_cast<int>(static_cast<unsigned char>(arg->Integer())));
            case 's':
                if (arg == nullptr || arg->Kind() != CFormatArg::EKind::Text) return __Append(kBadArgument);
                // Handing a null pointer to %s is undefined in snprintf, hence the substitute
                // text.
                return __Print(head + "s", arg->Text() != nullptr ? arg->Text() : "(null)");
            case 'p':
                if (arg == nullptr || arg->Kind() != CFormatArg::EKind::Pointer) return __Append(kBadArgument);
                // Flags, width and precision are ignored: a pointer prints as 16 upper-case hex
                // digits without 0x.
                return __Print("%016" PRIXPTR, reinterpret_cast<uintptr_t>(arg->Pointer()));
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (arg == nullptr || arg->Kind() != CFormatArg::EKind::Real) return __Append(kBadArgument);
                return __Print(head + placeholder.conversion, arg->Real());
            default: return __Append(kBadArgument);
        }
    }

    void __PrintUnsigned(const std::string& format, const CFormatArg* arg, unsigned bits, bool isInteger) {
        if (!isInteger) return __Append(kBadArgument);
        __Print(format, UnsignedOfWidth(arg->Integer(), bits));
    }

    // The caller must pass a value of exactly the type the format names, since snprintf can't
    // check it.
    template <typename T>
    void __Print(const std::string& format, T value) {
        char piece[FORMAT_STRING_MAX + 1];
        // The return value is the length the full text would have had, so it may exceed the
        // buffer; piece itself is cut at 1023 characters and terminated.
        const int written = std::snprintf(piece, sizeof(piece), format.c_str(), value);
        if (written > 0) __Append(piece);
    }

    // Adds only what still fits. The subtraction can't wrap because no path lets m_out grow past
    // the limit.
    void __Append(const char* text) { m_out.append(text, std::min(std::strlen(text), FORMAT_STRING_MAX - m_out.size())); }

    const CFormatArg* m_args;
    size_t m_count;
    size_t m_next = 0;
    std::string m_out;
};

}  // namespace

// A null format gives an empty string.
std::string FormatStringArgs(const char* format, const CFormatArg* args, size_t count) {
    if (format == nullptr) return std::string();
    return CFormatter(args, count).Run(format);
}

}  // namespace Client
}  // namespace GenICam

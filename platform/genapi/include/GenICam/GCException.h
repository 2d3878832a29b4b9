/*
 * Carries a failure's text, and optionally its source position, from the node-map layer to the
 * client. The concrete types add no data; they exist so that a handler can pick a kind of failure,
 * or catch GenericException for all of them.
 */
#pragma once
#include <GenICam/gcstring.h>
#include <exception>
#include <string>

namespace GenICam {

// Root of every failure raised by the node-map layer; what() and
// GetDescription() both give the full text naming node and problem.
class GenericException : public std::exception {
public:
    explicit GenericException(std::string description, const char* sourceFile = "", unsigned sourceLine = 0);
    // The pointer belongs to the exception object and is valid only as long as that lives; copy
    // the text to keep it.
    const char* what() const noexcept override { return m_description.c_str(); }
    const char* GetDescription() const noexcept { return m_description.c_str(); }
    const char* GetSourceFileName() const noexcept { return m_sourceFile.c_str(); }
    unsigned GetSourceLine() const noexcept { return m_sourceLine; }

private:
    std::string m_description;
    std::string m_sourceFile;
    unsigned m_sourceLine;
};

// Generates one class that passes its arguments on to GenericException.
#define GENICAM_DECLARE_EXCEPTION(Name)                                                   \
    class Name : public GenericException {                                                \
    public:                                                                               \
        explicit Name(std::string description, const char* sourceFile = "", unsigned line = 0) \
            : GenericException(std::move(description), sourceFile, line) {}              \
    };

// These types are siblings: a handler for AccessException does not see a TimeoutException.
GENICAM_DECLARE_EXCEPTION(BadAllocException)
GENICAM_DECLARE_EXCEPTION(InvalidArgumentException)
GENICAM_DECLARE_EXCEPTION(OutOfRangeException)
GENICAM_DECLARE_EXCEPTION(PropertyException)
GENICAM_DECLARE_EXCEPTION(RuntimeException)
GENICAM_DECLARE_EXCEPTION(LogicalErrorException)
GENICAM_DECLARE_EXCEPTION(AccessException)
GENICAM_DECLARE_EXCEPTION(TimeoutException)
GENICAM_DECLARE_EXCEPTION(DynamicCastException)

#undef GENICAM_DECLARE_EXCEPTION

} // namespace GenICam

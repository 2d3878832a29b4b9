// The client library's error family: every failure is thrown as one of these classes,
// carrying message, source position and method; the class tells the kind of failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class CZvException : public std::runtime_error {
public:
    CZvException(const std::string& message, const char* file, int line, const std::string& method);

    // "{message}", or "{method:line[n]}{message}" in the detailed text mode.
    const char* what() const noexcept override;
    std::string GetDescription() const { return m_Message; }
    const std::string& GetFile() const { return m_File; }
    int32_t GetLine() const { return m_Line; }
    const std::string& GetMethod() const { return m_Method; }

    // Process-wide form of what(): DETAILED_TEXT_MODE gives the position, anything else the short form.
    static constexpr int32_t DETAILED_TEXT_MODE = 2;
    static void SetTextMode(int32_t mode);
    static int32_t GetTextMode();

private:
    std::string m_Message;
    std::string m_File;
    int32_t m_Line;
    std::string m_Method;
    mutable std::string m_Formatted;
};

#define ZV_DECLARE_EXCEPTION(Name)                                                        \
    class Name : public CZvException {                                                    \
    public:                                                                               \
        Name(const std::string& message, const char* file, int line, const std::string& method) \
            : CZvException(message, file, line, method) {}                                \
    };

ZV_DECLARE_EXCEPTION(CNotFoundTLError)
ZV_DECLARE_EXCEPTION(CNotFoundDeviceError)
ZV_DECLARE_EXCEPTION(CDeviceOfflineError)
ZV_DECLARE_EXCEPTION(CInvalidParameterError)
ZV_DECLARE_EXCEPTION(CInvalidHandleError)
ZV_DECLARE_EXCEPTION(CInvalidCallError)
ZV_DECLARE_EXCEPTION(CInvalidAccessError)
ZV_DECLARE_EXCEPTION(CNeedMoreBufferError)
ZV_DECLARE_EXCEPTION(CErrorTypeError)
ZV_DECLARE_EXCEPTION(COutOfRangeError)
ZV_DECLARE_EXCEPTION(CNotImplementedError)
ZV_DECLARE_EXCEPTION(CNotInitApiError)
ZV_DECLARE_EXCEPTION(CTimeoutError)

#undef ZV_DECLARE_EXCEPTION

class CUnexpectedError : public CZvException {
public:
    // code: the GenTL code that caused the error, or -1 when none applies.
    CUnexpectedError(const std::string& message, const char* file, int line, const std::string& method,
                     int32_t code = -1)
        : CZvException(message, file, line, method), m_Code(code) {}
    int32_t GetCode() const { return m_Code; }

private:
    int32_t m_Code;
};

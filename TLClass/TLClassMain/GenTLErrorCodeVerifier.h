// Turns GenTL results into the client library's errors, or into log lines where nothing may escape.
#pragma once

#include <cstdint>
#include <string>

class CGenTLLib;

class CGenTLErrorCodeVerifier {
public:
    // Returns on 0; otherwise throws the class that fits the code, with the producer's last-error text.
    static void ThrowExceptionIfFailed(int32_t code, const CGenTLLib& lib, const char* file, int line,
                                       const char* method);
    // Returns on 0; otherwise writes one line to the logger. Never throws.
    static void LogIfFailed(int32_t code, const CGenTLLib& lib, const char* file, int line, const char* method);
};

// The producer's last-error text of the calling thread, or "Failed to get last error description".
std::string GetGenTLLastErrorText(const CGenTLLib& lib);

// "file(line):'method':text", the form of every log line that names a source position.
std::string FormatLogMessage(const std::string& text, const char* file, int line, const char* method);

#define ZV_THROW_IF_FAILED(code, lib, method) \
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed((code), (lib), __FILE__, __LINE__, (method))
#define ZV_LOG_IF_FAILED(code, lib, method) \
    CGenTLErrorCodeVerifier::LogIfFailed((code), (lib), __FILE__, __LINE__, (method))

/*
 * Maps GenTL result codes to exceptions or log lines, adding the text the producer keeps for its
 * last error. Both entry points return at once on success and treat FUNCTION_MISSING apart,
 * without asking the producer for a text. Otherwise the text has to be read right after the
 * failing call and on the same thread, since a later failure can replace it.
 */
#include "TLClassMain/GenTLErrorCodeVerifier.h"

#include <vector>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"

namespace {

const char* const kNoLastError = "Failed to get last error description";
const char* const kIncomplete = "The TL library is not complete";
const char* const kOwnMethod = "CGenTLErrorCodeVerifier::ThrowExceptionIfFailed";

}  // namespace

void CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(int32_t code, const CGenTLLib& lib, const char* file, int line,
                                                     const char* method) {
    if (code == GC_ERR_SUCCESS) {
        return;
    }
    if (code == CGenTLLib::FUNCTION_MISSING) {
        throw CUnexpectedError(kIncomplete, file, line, method, code);
    }
    const std::string text = GetGenTLLastErrorText(lib);
    // Timeouts and codes without a case of their own carry the caller's file, line and method; the
    // other cases name this function as the source.
    switch (code) {
    case GC_ERR_ACCESS_DENIED:
        throw CInvalidAccessError("Access denied:" + text, __FILE__, __LINE__, kOwnMethod);
    case GC_ERR_DEVICE_OFFLINE:
        throw CDeviceOfflineError(text, __FILE__, __LINE__, kOwnMethod);
    case GC_ERR_TIMEOUT:
        throw CTimeoutError(text, file, line, method);
    case GC_ERR_INVALID_PARAMETER:
        throw CInvalidParameterError(text, __FILE__, __LINE__, kOwnMethod);
    case GC_ERR_NOT_IMPLEMENTED:
        throw CNotImplementedError(text, __FILE__, __LINE__, kOwnMethod);
    default:
        throw CUnexpectedError(text, file, line, method, code);
    }
}

void CGenTLErrorCodeVerifier::LogIfFailed(int32_t code, const CGenTLLib& lib, const char* file, int line,
                                          const char* method) {
    if (code == GC_ERR_SUCCESS) {
        return;
    }
    try {
        const std::string text = code == CGenTLLib::FUNCTION_MISSING ? kIncomplete : GetGenTLLastErrorText(lib);
        CLogger::GetInstance().Write(FormatLogMessage(text, file, line, method));
    } catch (...) {
        // Close and undo paths must go on whatever the logging does.
    }
}

std::string GetGenTLLastErrorText(const CGenTLLib& lib) {
    // A failure to get the text must not take the place of the error being reported, so it ends in
    // a fixed text.
    try {
        GC_ERROR lastCode = GC_ERR_SUCCESS;
        size_t size = 0;
        if (lib.GCGetLastError(&lastCode, nullptr, &size) != GC_ERR_SUCCESS) {
            return kNoLastError;
        }
        // One zeroed byte more than reported: the text ends even if the producer writes no
        // terminator, and a size of 0 still gives a usable buffer.
        std::vector<char> text(size + 1, '\0');
        if (lib.GCGetLastError(&lastCode, text.data(), &size) != GC_ERR_SUCCESS) {
            return kNoLastError;
        }
        return std::string(text.data());
    } catch (...) {
        return kNoLastError;
    }
}

std::string FormatLogMessage(const std::string& text, const char* file, int line, const char* method) {
    return FormatString("%s(%d):'%s':%s", file, line, method, text.c_str());
}

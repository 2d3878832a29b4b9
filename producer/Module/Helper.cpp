/*
 * Answers GenTL info and URL queries with a two-step size protocol: a call without a buffer
 * reports the size needed, and a call with one gets the data if it fits. Further helpers convert
 * between fixed-size character fields and strings, expand $(NAME) references from the environment,
 * and align sizes. A function run at library load gives one environment variable a default value.
 * Bad arguments and short reply buffers raise exceptions, while charTowchar returns 0 for text it
 * cannot convert.
 */
#include "Helper.h"

#include "Errors/ErrorPolicy.h"
#include "os/OSAPI.h"
#include "os/Win32.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>

namespace GenICam {
namespace Client {
namespace Helper {

namespace {

void Reply(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE iType, const void* pValue,
           size_t neededSize, const char* nullSizeText) {
    if (piSize == nullptr)
        throw CTLException("GenICam::Client::Helper::SetReturnParam", __LINE__, GC_ERR_INVALID_PARAMETER, nullSizeText);
    // The type is reported even when the call goes on to fail for a short buffer, while *piSize
    // keeps the caller's value in that case.
    if (piType != nullptr) *piType = iType;
    if (pBuffer == nullptr) {
        *piSize = neededSize;
        return;
    }
    if (*piSize < neededSize)
        throw CTLException("GenICam::Client::Helper::SetReturnParam", __LINE__, ErrorPolicy().bufferTooSmall,
                           ErrorPolicy().bufferTooSmallText);
    std::memcpy(pBuffer, pValue, neededSize);
    *piSize = neededSize;
}

}  // namespace

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE iType, const void* pValue,
                    size_t valueSize) {
    if (pValue == nullptr)
        throw CTLException("GenICam::Client::Helper::SetReturnParam", __LINE__, GC_ERR_ERROR, "unexpected Error.");
    Reply(pBuffer, piSize, piType, iType, pValue, valueSize, "Invalid Point of Size.");
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, const std::string& text) {
    Reply(pBuffer, piSize, piType, INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, "Invalid Point of pSize.");
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, int32_t value) {
    Reply(pBuffer, piSize, piType, INFO_DATATYPE_INT32, &value, sizeof(value), "Invalid Point of Size.");
}

void ReplyURL(const std::string& caller, const std::function<std::string()>& makeURL, const URL_REPLY_RULES& rules,
              char* pURL, size_t* piSize) {
    if (piSize == nullptr) throw CTLException(caller, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const std::string url = makeURL();
    // Two closing zeros are counted: a URL of 10 characters needs 12 bytes. The limit applies to
    // size queries too, and 0 turns it off.
    const size_t needed = url.size() + 2;
    if (rules.limit != 0 && needed > rules.limit)
        throw CTLException(caller, __LINE__, rules.limitCode,
                           FormatString("URL length + double null should be less than %d", static_cast<int32_t>(rules.limit)));
    if (pURL != nullptr) {
        if (*piSize < needed) throw CTLException(caller, __LINE__, rules.tooSmallCode, rules.tooSmallText);
        std::memcpy(pURL, url.c_str(), url.size());
        pURL[url.size()] = '\0';
        pURL[url.size() + 1] = '\0';
    }
    *piSize = needed;
}

// The rest of the field is zero-filled. With iMaxCopy equal to iArrSize a long text fills the
// field and leaves no closing zero; StringFromField can read such a field when wholeWithoutZero is
// set.
void StringCopytoArr(char* pArr, size_t iArrSize, const std::string& text, size_t iMaxCopy) {
    if (iArrSize < iMaxCopy) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error,iMaxCopy > iArrSize.");
    std::memset(pArr, 0, iArrSize);
    std::memcpy(pArr, text.data(), std::min(text.size(), iMaxCopy));
}

bool IsValidModuleHandle(const void* handle) { return ICommonBase::FromHandle(handle) != nullptr; }

// All or nothing: a text that does not fit with its zero converts nothing.
int32_t charTowchar(const char* text, wchar_t* buffer, size_t bufferBytes) {
    if (text == nullptr || buffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error.");
    std::mbstate_t state{};
    const char* source = text;
    // With a null target mbsrtowcs only counts, leaving out the closing zero, and returns -1 cast
    // to size_t for an invalid sequence. bufferBytes is in bytes, hence the division below.
    const size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == static_cast<size_t>(-1) || length + 1 > bufferBytes / sizeof(wchar_t)) return 0;
    state = std::mbstate_t{};
    source = text;
    std::mbsrtowcs(buffer, &source, length + 1, &state);
    return static_cast<int32_t>(length + 1);
}

void DefaultImageProcessingPath(IOSAPI& os) {
    static const char kVariable[] = "Rk_QmImageProcEnvPath";
    char value[260] = {};
    if (os.GetEnvironmentVariable(kVariable, value, sizeof(value)) == 0) os.SetEnvironmentVariable(kVariable, "c:\\");
}

namespace {

// Once, as the producer is loaded: setenv is not safe beside another thread's getenv (another
// producer's, or the host program's own), and a device open can come from any thread at any time.
__attribute__((constructor)) void DefaultImageProcessingPathAtLoad() {
    const std::unique_ptr<IOSAPI, void (*)(IOSAPI*)> os(CreateOSAPI(), ReleaseOSAPI);
    DefaultImageProcessingPath(*os);
}

}  // namespace

}  // namespace Helper

namespace {

constexpr DWORD kVariableBufferSize = 256;

std::string EnvironmentValue(const std::string& name) {
    char value[kVariableBufferSize] = {};
    // Clears any old error code, which would otherwise be mistaken for a failure when an empty
    // value returns 0.
    ZvOS::SetLastError(0);
    const DWORD result = ZvOS::GetEnvironmentVariableA(name.c_str(), value, kVariableBufferSize);
    if (result == 0) {
        const DWORD error = ZvOS::GetLastError();
        if (error == ZvOS::ERROR_ENVVAR_NOT_FOUND)
            throw std::runtime_error(FormatString("Environment variable '%s' not found", name.c_str()));
        // An empty value reads as 0 characters with no error.
        if (error != 0)
            throw std::runtime_error(FormatString("Unknown error %u while reading environment variable '%s'",
                                                  static_cast<unsigned>(error), name.c_str()));
    }
    // Such a result is not a count of characters held in value, so building the string from it
    // could read past the array.
    if (result >= kVariableBufferSize)
        throw std::runtime_error("Environment variable's content too large (must be <256 chars)");
    return std::string(value, result);
}

// The text in what must not be empty, or find would succeed at every position and the loop would
// not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// Scanning goes on after each inserted value, so a value that holds "$(" is not expanded again
// (a variable naming itself would never end).
std::string ExpandEnvironmentVariables(const std::string& text, bool escapeBlanks) {
    std::string result = text;
    for (size_t start = result.find("$("); start != std::string::npos; start = result.find("$(", start)) {
        // For "$(DIR)/a" start is 0 and end is 5, so the name is the 3 characters in between and 6
        // characters are replaced. An unclosed reference ends the loop and stays in the text.
        const size_t end = result.find(')', start + 2);
        if (end == std::string::npos) break;
        const std::string value = EnvironmentValue(result.substr(start + 2, end - start - 2));
        result.replace(start, end - start + 1, value);
        start += value.size();
    }
    // Runs last so that blanks from inserted values are escaped as well.
    if (escapeBlanks) ReplaceAll(result, " ", "%20");
    return result;
}

// memchr stops at fieldSize, so a field without a zero is not read past its end; the flag then
// selects the whole field or an empty string.
std::string StringFromField(const char* field, size_t fieldSize, bool wholeWithoutZero) {
    const char* zero = static_cast<const char*>(std::memchr(field, '\0', fieldSize));
    if (zero != nullptr) return std::string(field, zero);
    return wholeWithoutZero ? std::string(field, fieldSize) : std::string();
}

// alignment must be a power of two, as the mask relies on it: 13 with 8 gives 20 & ~7 = 16.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

void ThrowInvalidHandle() {
    throw CTLException("GenICam::Client::TypeCast", __LINE__, GC_ERR_INVALID_HANDLE, "Invalid handle.");
}

}  // namespace Client
}  // namespace GenICam

#include "Helper.h"

#include "Errors/ErrorPolicy.h"
#include "os/OSAPI.h"

#include <algorithm>
#include <cstring>

namespace GenICam {
namespace Client {
namespace Helper {

namespace {

void Reply(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE iType, const void* pValue,
           size_t neededSize, const char* nullSizeText) {
    if (piSize == nullptr)
        throw CTLException("GenICam::Client::Helper::SetReturnParam", __LINE__, GC_ERR_INVALID_PARAMETER, nullSizeText);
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

void StringCopytoArr(char* pArr, size_t iArrSize, const std::string& text, size_t iMaxCopy) {
    if (iArrSize < iMaxCopy) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error,iMaxCopy > iArrSize.");
    std::memset(pArr, 0, iArrSize);
    std::memcpy(pArr, text.data(), std::min(text.size(), iMaxCopy));
}

bool IsValidModuleHandle(const void* handle) { return ICommonBase::FromHandle(handle) != nullptr; }

void DefaultImageProcessingPath(IOSAPI& os) {
    static const char kVariable[] = "Rk_QmImageProcEnvPath";
    char value[260] = {};
    if (os.GetEnvironmentVariable(kVariable, value, sizeof(value)) == 0) os.SetEnvironmentVariable(kVariable, "c:\\");
}

}  // namespace Helper

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

void ThrowInvalidHandle() {
    throw CTLException("GenICam::Client::TypeCast", __LINE__, GC_ERR_INVALID_HANDLE, "Invalid handle.");
}

}  // namespace Client
}  // namespace GenICam

// Small shared helpers of the modules: the information-reply convention, fixed-field text copies
// and the checks that turn GenTL handles back into module objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "CommonBase.h"
#include "Errors/TLException.h"
#include "ObjectRegistry.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class IOSAPI;

namespace Helper {

// Value reply: writes the type, answers a size query (null buffer) or copies the value.
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE iType, const void* pValue,
                    size_t valueSize);
// String reply: the text and its terminating zero, typed INFO_DATATYPE_STRING.
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, const std::string& text);
// Integer reply: a signed 32-bit value, typed INFO_DATATYPE_INT32.
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, int32_t value);

// What differs between the ports' URL replies.
struct URL_REPLY_RULES {
    size_t limit;  // the largest reply, its two zeros included; 0: none
    GC_ERROR limitCode;
    GC_ERROR tooSmallCode;
    const char* tooSmallText;
};

// GetURL's reply: the URL and two zeros, a list of one. A null size fails with -1009 "Invalid
// parameter." before the URL is made; a null buffer asks for the size. Refusals name `caller`.
void ReplyURL(const std::string& caller, const std::function<std::string()>& makeURL, const URL_REPLY_RULES& rules,
              char* pURL, size_t* piSize);

// Zero-fills the array and copies at most iMaxCopy bytes of the text to its start (no terminator
// when the text is that long).
void StringCopytoArr(char* pArr, size_t iArrSize, const std::string& text, size_t iMaxCopy);

bool IsValidModuleHandle(const void* handle);

// The text and its terminating zero in wide characters, converted from the process's multibyte
// encoding (the locale's, the ANSI code page's stand-in), at most as many as the buffer holds.
// Returns the count written, the zero included, or 0 when the text does not convert or fit.
// A null text or buffer fails with -1001 "Unexpect Error.".
int32_t charTowchar(const char* text, wchar_t* buffer, size_t bufferBytes);

// Sets Rk_QmImageProcEnvPath to "c:\\" when the host program left it unset or empty: the
// image-processing library reads its folder from it. Every producer does so when it is loaded.
void DefaultImageProcessingPath(IOSAPI& os);

}  // namespace Helper

size_t AlignUp(size_t value, size_t alignment);

// Replaces each "$(NAME)" by the variable's value, left to right, values taken as they are; a
// reference without its ")" ends the scan. Then, with escapeBlanks, every blank becomes "%20".
// Throws std::runtime_error for a variable that is missing or 256 characters long or more.
std::string ExpandEnvironmentVariables(const std::string& text, bool escapeBlanks);

// The text of a fixed-size field: up to its zero; without one, the whole field when
// wholeWithoutZero is set, else nothing.
std::string StringFromField(const char* field, size_t fieldSize, bool wholeWithoutZero);

[[noreturn]] void ThrowInvalidHandle();

// The live module of class T behind a handle; anything else fails with -1006 "Invalid handle.".
template <typename T>
T& TypeCast(const void* handle) {
    T* object = dynamic_cast<T*>(ICommonBase::FromHandle(handle));
    if (object == nullptr) ThrowInvalidHandle();
    return *object;
}

// The same for a module a call has pinned already, without looking its handle up again.
template <typename T>
T& TypeCast(const CPin& modulePin) {
    T* object = dynamic_cast<T*>(static_cast<ICommonBase*>(modulePin.Object()));
    if (object == nullptr) ThrowInvalidHandle();
    return *object;
}

}  // namespace Client
}  // namespace GenICam

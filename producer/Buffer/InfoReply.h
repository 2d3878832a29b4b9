// Typed information replies shared by the data stream and the buffer module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Module/Helper.h"

namespace GenICam {
namespace Client {
namespace InfoReply {

inline void SizeT(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, uint64_t value) {
    const size_t reply = static_cast<size_t>(value);
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_SIZET, &reply, sizeof(reply));
}

inline void UInt64(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, uint64_t value) {
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_UINT64, &value, sizeof(value));
}

inline void Bool(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value) {
    const bool8_t reply = value ? 1 : 0;
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &reply, sizeof(reply));
}

inline void Pointer(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, const void* value) {
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_PTR, &value, sizeof(value));
}

}  // namespace InfoReply
}  // namespace Client
}  // namespace GenICam

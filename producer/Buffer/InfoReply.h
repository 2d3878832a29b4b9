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

// The buffer record, filled by each buffer in one pass over its data with the rules of its single
// answers (the buffer tests hold the two together): magic and size set, nothing valid yet.
inline ZV_BUFFER_RECORD EmptyRecord() {
    ZV_BUFFER_RECORD record{};
    record.Magic = ZV_BUFFER_RECORD_MAGIC;
    record.Size = sizeof(record);
    return record;
}

// One field of the record, answered.
template <typename Field, typename Value>
void Put(ZV_BUFFER_RECORD& record, BUFFER_INFO_CMD command, Field& field, Value value) {
    field = static_cast<Field>(value);
    record.Valid |= 1u << command;
}

inline void Record(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, const ZV_BUFFER_RECORD& record) {
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BUFFER, &record, sizeof(record));
}

}  // namespace InfoReply
}  // namespace Client
}  // namespace GenICam

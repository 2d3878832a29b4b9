// Typed information replies shared by the data stream and the buffer module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Errors/TLException.h"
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

// The buffer record: every field is the buffer's own answer to the command of its name, asked of
// `ask` (the buffer's single-command query), so that the record and the single answers agree.
template <typename Ask>
void Record(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, Ask&& ask) {
    ZV_BUFFER_RECORD record{};
    record.Magic = ZV_BUFFER_RECORD_MAGIC;
    record.Size = sizeof(record);
    const auto field = [&](BUFFER_INFO_CMD command, auto& value) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = sizeof(value);
        try {
            ask(command, &type, &value, &size);
            record.Valid |= 1u << command;
        } catch (const CTLException&) {
            value = {};
        }
    };
#define ZV_RECORD_FIELD(command, name) field(command, record.name);
    ZV_BUFFER_RECORD_FIELDS(ZV_RECORD_FIELD)
#undef ZV_RECORD_FIELD
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BUFFER, &record, sizeof(record));
}

}  // namespace InfoReply
}  // namespace Client
}  // namespace GenICam

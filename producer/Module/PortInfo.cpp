/*
 * Turns port information queries into typed replies. ReplyPortInfo fills a PORT_INFO from the
 * module's identity and the library-wide CTLInfo values, then passes it to ReplyModulePortInfo,
 * which picks the field for the command. Callers with a PORT_INFO of their own can use the second
 * step directly. Unknown commands and unsupported events end in a "not implemented" exception that
 * carries the caller's name.
 */
#include "PortInfo.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "System/TLInfo.h"

namespace GenICam {
namespace Client {

namespace {

// Narrows the value to a bool8_t of exactly 1 or 0, so the size reported matches the BOOL8 type.
void ReplyBool(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value) {
    const bool8_t flag = value ? 1 : 0;
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &flag, sizeof(flag));
}

}  // namespace

// `refusal` is a format string that receives the command number, so it must hold one matching
// placeholder.
void ReplyModulePortInfo(const PORT_INFO& info, const std::string& caller, const char* refusal,
                         PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    switch (iInfoCmd) {
        case PORT_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, info.id);
        case PORT_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, info.vendor);
        case PORT_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, info.model);
        case PORT_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, info.tlType);
        case PORT_INFO_MODULE: return Helper::SetReturnParam(pBuffer, piSize, piType, info.module);
        case PORT_INFO_LITTLE_ENDIAN: return ReplyBool(pBuffer, piSize, piType, info.littleEndian);
        // Derived from the same flag as the little-endian reply, so exactly one of the two is
        // true.
        case PORT_INFO_BIG_ENDIAN: return ReplyBool(pBuffer, piSize, piType, !info.littleEndian);
        case PORT_INFO_ACCESS_READ: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_WRITE: return ReplyBool(pBuffer, piSize, piType, info.writable);
        // Not-available and not-implemented are fixed at false, in keeping with read access, which
        // is fixed at true.
        case PORT_INFO_ACCESS_NA: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_NI: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, info.version);
        case PORT_INFO_PORTNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, info.portName);
        default: throw CTLException(caller, __LINE__, GC_ERR_NOT_IMPLEMENTED, FormatString(refusal, iInfoCmd));
    }
}

void RefuseEvent(const std::string& caller, EVENT_TYPE iEventID) {
    throw CTLException(caller, __LINE__, GC_ERR_NOT_IMPLEMENTED, FormatString("Event ID %d not implemented", iEventID));
}

void ReplyPortInfo(const PORT_IDENTITY& identity, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize) {
    // The values are matched by position and must follow the order of PORT_INFO's fields. Byte
    // order and write access are not given here and keep that type's defaults.
    const PORT_INFO info{identity.id,           CTLInfo::GetVendorName(),     CTLInfo::GetModelName(),
                         CTLInfo::GetTLType(),  identity.module,              CTLInfo::GetTLFileVersion(),
                         identity.portName};
    // An identity without a caller name falls back on this function's own name, so a refusal still
    // names its source.
    ReplyModulePortInfo(info, identity.caller.empty() ? ZV_FUNCTION_NAME : identity.caller,
                        "INFO ID %ld is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

}  // namespace Client
}  // namespace GenICam

/*
 * Answers port-information queries for several kinds of module with one switch. The identifier,
 * module kind and port name come from the caller's PORT_IDENTITY, the vendor, model, type and
 * version from CTLInfo, and the byte order and access answers are fixed. Every answer leaves
 * through Helper::SetReturnParam, which is given the caller's buffer, size and type pointers.
 */
#include "PortInfo.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "System/TLInfo.h"

namespace GenICam {
namespace Client {

namespace {

// Converts to bool8_t first, so that the size passed on is that of the GenTL type and not of C++'s
// own bool.
void ReplyBool(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value) {
    const bool8_t flag = value ? 1 : 0;
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &flag, sizeof(flag));
}

}  // namespace

void ReplyPortInfo(const PORT_IDENTITY& identity, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize) {
    switch (iInfoCmd) {
        case PORT_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, identity.id);
        case PORT_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetVendorName());
        case PORT_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetModelName());
        case PORT_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLType());
        case PORT_INFO_MODULE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string(identity.module));
        // This and the next five answers hold for every port, whatever state its module is in;
        // they must stay consistent in pairs, as with little and big endian.
        case PORT_INFO_LITTLE_ENDIAN: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_BIG_ENDIAN: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_READ: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_WRITE: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_NA: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_NI: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLFileVersion());
        case PORT_INFO_PORTNAME:
            return Helper::SetReturnParam(pBuffer, piSize, piType, std::string(identity.portName));
        default:
            // Builds the exception by hand so that it can carry the caller's function name; the
            // line number is still the one here.
            throw CTLException(identity.caller.empty() ? ZV_FUNCTION_NAME : identity.caller, __LINE__,
                               GC_ERR_NOT_IMPLEMENTED, FormatString("INFO ID %ld is implemented", iInfoCmd));
    }
}

}  // namespace Client
}  // namespace GenICam

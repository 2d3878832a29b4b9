/*
 * Answers identity queries about the transport layer from the GetTL… functions, which each
 * producer defines for itself. System queries and stream-port queries hand their text to shared
 * helpers that fill the caller's buffer, size and type, while the system port's text is returned
 * as a plain string. Nothing is cached here, so each answer calls the getters again.
 */
#include "TLIdentity.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"

namespace GenICam {
namespace Client {

void ReplyTLIdentityInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    switch (iInfoCmd) {
        case TL_INFO_ID:
        case TL_INFO_NAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLID());
        case TL_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
        case TL_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLModelName());
        case TL_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVersion());
        case TL_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case TL_INFO_PATHNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLPathName());
        case TL_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLDisplayName());
        // The exception carries the name of CTL::GetInfo, not of this helper, so the error reads
        // as coming from the system module's call.
        default:
            throw CTLException("GenICam::Client::CTL::GetInfo", __LINE__, GC_ERR_NOT_IMPLEMENTED,
                               FormatString("Information %d not implemented", iInfoCmd));
    }
}

void ReplyStreamPortInfo(const std::string& streamID, const std::string& caller, PORT_INFO_CMD iInfoCmd,
                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Filled by position: ID, vendor, model, type, module kind, version, port name. The order must
    // follow the declaration of PORT_INFO, because swapped strings would still compile.
    const PORT_INFO info{streamID,       GetTLVendorName(), GetTLModelName(), GetTLType(),
                         "TLDataStream", GetTLVersion(),    "StreamPort"};
    ReplyModulePortInfo(info, caller, "The port info command %d is not implemented", iInfoCmd, piType, pBuffer,
                        piSize);
}

std::string TLIdentityPortText(PORT_INFO_CMD iInfoCmd) {
    switch (iInfoCmd) {
        case PORT_INFO_ID: return GetTLID();
        case PORT_INFO_VENDOR: return GetTLVendorName();
        case PORT_INFO_MODEL: return "the model of the TLSystem Module";
        case PORT_INFO_TLTYPE: return GetTLType();
        // Commands without a case of their own get the version text and are not refused, so a
        // caller has to reject unsupported commands beforehand.
        default: return GetTLVersion();
    }
}

}  // namespace Client
}  // namespace GenICam

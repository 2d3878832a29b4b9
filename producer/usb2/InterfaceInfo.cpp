/*
 * Builds the record of one interface and answers information queries from it. The constructor
 * reads the display name once, so later queries and copies reuse the stored text, while the type
 * is asked for at each query.
 */
#include "InterfaceInfo.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

CInterfaceInfo::CInterfaceInfo(const std::string& id) : m_id(id), m_displayName(GetInterfaceDisplayName()) {}

void CInterfaceInfo::GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    switch (iInfoCmd) {
        case INTERFACE_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, m_id);
        case INTERFACE_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, m_displayName);
        case INTERFACE_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        // A command outside the three cases ends in an exception, with the buffer untouched.
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", iInfoCmd);
    }
}

}  // namespace Client
}  // namespace GenICam

/*
 * Compares interface records and answers information queries from the one record held. The two
 * kinds of comparison work together: the polymorphic one first settles the class and then relies
 * on the field-by-field operator.
 */
#include "InterfaceInfo.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

bool operator==(const IF_INFO_RECORD& left, const IF_INFO_RECORD& right) {
    return left.id == right.id && left.displayName == right.displayName && left.path == right.path &&
           left.pciVendorId == right.pciVendorId && left.pciDeviceId == right.pciDeviceId;
}

CInterfaceInfo::CInterfaceInfo(const IF_INFO_RECORD& record) : m_record(record) {}

CInterfaceInfo::~CInterfaceInfo() = default;

// A record of another class gives a null pointer and so counts as different, not as an error.
bool CInterfaceInfo::IsSameRecord(const IInterfaceRecord& other) const {
    const CInterfaceInfo* record = dynamic_cast<const CInterfaceInfo*>(&other);
    return record != nullptr && *this == *record;
}

void CInterfaceInfo::GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    switch (iInfoCmd) {
        case INTERFACE_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, m_record.id);
        case INTERFACE_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, m_record.displayName);
        // The transport type is a constant for this class, not a field of the record.
        case INTERFACE_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string(TLTypeU3VName));
        // Commands without a case throw and leave the caller's buffer and size untouched.
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", iInfoCmd);
    }
}

}  // namespace Client
}  // namespace GenICam

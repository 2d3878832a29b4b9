/*
 * Decides whether two listings of a camera are equal, value by value. One difference, such as a
 * new gateway or access status, is enough to make them unequal, and the comparison stops there.
 */
#include "DeviceInfo.h"

namespace GenICam {
namespace Client {

bool CDeviceInfo::operator==(const CDeviceInfo& other) const {
    return GetID() == other.GetID() && GetMACText() == other.GetMACText() && GetIP() == other.GetIP() &&
           GetGateway() == other.GetGateway() && GetSubnetMask() == other.GetSubnetMask() &&
           m_accessStatus == other.m_accessStatus && GetIPConfigOptions() == other.GetIPConfigOptions() &&
           GetIPConfigCurrent() == other.GetIPConfigCurrent() && GetUserDefinedName() == other.GetUserDefinedName();
}

}  // namespace Client
}  // namespace GenICam

#include "ZvCallback.h"

IEventCallback* CZvDeviceOfflineCallback::Clone() const
{
    return new CZvDeviceOfflineCallback(m_userData, m_function);
}

void CZvDeviceOfflineCallback::OnDeviceOffline()
{
    if (m_function)
        m_function(m_userData);
}

bool CZvDeviceOfflineCallback::IsEqual(const IDeviceOfflineCallback& other) const
{
    const auto* same = dynamic_cast<const CZvDeviceOfflineCallback*>(&other);
    return same && same->m_userData == m_userData && same->m_function == m_function;
}

/*
 * Keeps the opened and acquiring flags that callers report; nothing here opens a device or starts
 * a stream. An object without an entry counts as not opened or not acquiring.
 */
#include "mainwindow/GuiUpdater.h"

#include "mainwindow/Diagnostics.h"

bool CGuiUpdater::IsDeviceOpened(const std::shared_ptr<IDevice>& device) const {
    // A find, unlike operator[], adds no entry for a device that is merely asked about.
    const auto found = m_Devices.find(device);
    return found != m_Devices.end() && found->second;
}

void CGuiUpdater::SetDeviceOpened(const std::shared_ptr<IDevice>& device, bool opened) {
    m_Devices[device] = opened;
}

bool CGuiUpdater::IsStreamAcquiring(const std::shared_ptr<IDataStream>& stream) const {
    const auto found = m_Streams.find(stream);
    return found != m_Streams.end() && found->second;
}

void CGuiUpdater::SetStreamAcquiring(const std::shared_ptr<IDataStream>& stream, bool acquiring) {
    m_Streams[stream] = acquiring;
}

void CGuiUpdater::DeleteStreamFromMap(const std::shared_ptr<IDataStream>& stream) {
    if (m_Streams.erase(stream) == 0) {
        ZV_WARNING << "Can not find lost stream in the map";
    }
}

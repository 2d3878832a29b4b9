// What the user interface did with each device and stream: opened through it, acquiring through
// it. Keys are ordered by ownership, so every pointer to one object finds one entry.
#pragma once

#include <map>
#include <memory>

class IDevice;
class IDataStream;

class CGuiUpdater {
public:
    bool IsDeviceOpened(const std::shared_ptr<IDevice>& device) const;
    void SetDeviceOpened(const std::shared_ptr<IDevice>& device, bool opened);
    bool IsStreamAcquiring(const std::shared_ptr<IDataStream>& stream) const;
    void SetStreamAcquiring(const std::shared_ptr<IDataStream>& stream, bool acquiring);
    void DeleteStreamFromMap(const std::shared_ptr<IDataStream>& stream);

private:
    std::map<std::shared_ptr<IDevice>, bool, std::owner_less<std::shared_ptr<IDevice>>> m_Devices;
    std::map<std::shared_ptr<IDataStream>, bool, std::owner_less<std::shared_ptr<IDataStream>>> m_Streams;
};

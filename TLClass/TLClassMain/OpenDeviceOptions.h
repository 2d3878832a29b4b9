// Which event watchers a device starts when it opens; both on by default.
#pragma once

// Holds two independent switches behind an interface, so that a device can read them and a caller
// can change them without knowing the class that stores them.
class IOpenDeviceOptions {
public:
    virtual bool IsRemoteDeviceEventOn() const = 0;
    virtual bool IsDeviceOfflineEventOn() const = 0;
    virtual void SetRemoteDeviceEventOn(bool on) = 0;
    virtual void SetDeviceOfflineEventOn(bool on) = 0;

protected:
    // Protected and not virtual: options cannot be deleted through the interface, only by whoever
    // owns the concrete object.
    ~IOpenDeviceOptions() = default;
};

class COpenDeviceOptions : public IOpenDeviceOptions {
public:
    bool IsRemoteDeviceEventOn() const override { return m_RemoteDeviceEvent; }
    bool IsDeviceOfflineEventOn() const override { return m_DeviceOfflineEvent; }
    void SetRemoteDeviceEventOn(bool on) override { m_RemoteDeviceEvent = on; }
    void SetDeviceOfflineEventOn(bool on) override { m_DeviceOfflineEvent = on; }

private:
    bool m_RemoteDeviceEvent = true;
    bool m_DeviceOfflineEvent = true;
};

// Callbacks the devices' event watchers call; the watchers keep their own clones.
#pragma once

class IEventCallback {
public:
    IEventCallback() = default;
    virtual ~IEventCallback() = default;
    IEventCallback(const IEventCallback&) = delete;
    IEventCallback& operator=(const IEventCallback&) = delete;
};

class IDeviceOfflineCallback : public IEventCallback {
public:
    virtual IEventCallback* Clone() const = 0;
    // Runs on the device-offline thread.
    virtual void OnDeviceOffline() = 0;
    virtual bool IsEqual(const IDeviceOfflineCallback& other) const = 0;
};

struct BUFFER_MODULE_INFO;

class INewBufferCallback : public IEventCallback {
public:
    virtual IEventCallback* Clone() const = 0;
    // Runs on the new-buffer thread; the image at info->Base is lent only until it returns.
    virtual void OnNewBuffer(const BUFFER_MODULE_INFO* info) = 0;
};

// Regular files and provider devices behind CreateFileA.
#pragma once

#include <memory>

#include "HandleTable.h"

namespace ZvOS {

class CFileObject : public CKernelObject {
public:
    explicit CFileObject(int descriptor) : m_descriptor(descriptor) {}
    ~CFileObject() override;
    int Descriptor() const { return m_descriptor; }

private:
    const int m_descriptor;
};

class CDeviceObject : public CKernelObject {
public:
    explicit CDeviceObject(IDevice* device) : m_device(device) {}
    IDevice& Device() const { return *m_device; }
    // Closing a device handle cancels its requests, as on Windows.
    void _DoClose() override { m_device->CancelAll(); }

private:
    const std::unique_ptr<IDevice> m_device;
};

}  // namespace ZvOS

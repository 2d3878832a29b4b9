// Refreshes the lists of a fixed set of transport layers: interface lists one thread per
// transport layer, device lists one thread per interface. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TLClassMain/ITL.h"

class IInterface;

class IParallelUpdater {
public:
    virtual ~IParallelUpdater() = default;
    virtual void UpdateInterfaceLists(uint64_t timeoutMs, bool* changed) = 0;
    virtual void UpdateDeviceLists(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) = 0;
    virtual std::vector<std::shared_ptr<IInterface>> GetInterfaces() = 0;
};

class CGenericParallelUpdater : public IParallelUpdater {
public:
    explicit CGenericParallelUpdater(const std::vector<CTLPointer>& tls) : m_TLs(tls) {}
    void UpdateInterfaceLists(uint64_t timeoutMs, bool* changed) override;
    void UpdateDeviceLists(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) override;
    std::vector<std::shared_ptr<IInterface>> GetInterfaces() override;

protected:
    // Every interface runs to its own end: one interface finishing does not cut the others short.
    static void _UpdateDeviceListsOf(const std::vector<std::shared_ptr<IInterface>>& interfaces, uint64_t timeoutMs,
                                     uint64_t startIntervalMs, bool* changed);

private:
    std::vector<CTLPointer> m_TLs;
};

class CGevParallelUpdater : public CGenericParallelUpdater {
public:
    using CGenericParallelUpdater::CGenericParallelUpdater;
    // Every GigE adapter, with or without an address, runs with the caller's time-out and its
    // change counts; other interfaces are not updated.
    void UpdateDeviceLists(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) override;
};

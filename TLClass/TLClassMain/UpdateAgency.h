// Entry points of a full refresh: interface lists, then device lists, one agency class at a
// time (a process-wide lock per class). The GigE agency first sets every GigE interface's
// discovery mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TLClassMain/ParallelUpdater.h"

class IUpdateAgency {
public:
    virtual ~IUpdateAgency() = default;
    virtual void Update(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) = 0;
};

class IGenericUpdateAgency : public IUpdateAgency {};

class IGevUpdateAgency : public IUpdateAgency {
public:
    virtual void UpdateLimitedBroadcast(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) = 0;
    virtual void UpdateDirectedSubnetBroadcast(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) = 0;
};

class CGenericUpdateAgency : public IGenericUpdateAgency {
public:
    explicit CGenericUpdateAgency(std::unique_ptr<IParallelUpdater> updater) : m_Updater(std::move(updater)) {}
    void Update(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) override;
    static CCriticalSection& GetClassLock();

private:
    std::unique_ptr<IParallelUpdater> m_Updater;
};

enum class EGevDiscoveryMode { LimitedBroadcast, DirectedSubnetBroadcast };

// A full refresh as the callers run it: the GigE transport layers first, in the given discovery
// mode, then the others. True when any list changed.
bool RefreshDeviceLists(const std::vector<CTLPointer>& tls, uint64_t timeoutMs, EGevDiscoveryMode mode);

class CGevUpdateAgency : public IGevUpdateAgency {
public:
    explicit CGevUpdateAgency(std::unique_ptr<IParallelUpdater> updater) : m_Updater(std::move(updater)) {}
    // "DirectedSubnetBroadcast".
    void Update(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) override;
    void UpdateLimitedBroadcast(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) override;
    void UpdateDirectedSubnetBroadcast(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) override;
    static CCriticalSection& GetClassLock();

private:
    void __Update(const std::string& mode, uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed);
    void __SetDiscoveryMode(IInterface& target, const std::string& mode);

    std::unique_ptr<IParallelUpdater> m_Updater;
};

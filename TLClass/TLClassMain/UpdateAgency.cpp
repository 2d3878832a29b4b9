/*
 * Drives a complete refresh in a fixed order: interface lists, an optional step in between, then
 * device lists. RefreshDeviceLists sorts the transport layers into GigE and others and runs one
 * agency for each group, one after the other. The GigE agency uses the step in between to set the
 * discovery mode, which has to be in place before the device search starts. Each agency holds its
 * class lock for the whole refresh.
 */
#include "TLClassMain/UpdateAgency.h"

#include <exception>
#include <functional>

#include "TLClassMain/GevTL.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/Logger.h"

namespace {

const char* const kModeFeature = "DeviceUpdateListMode";

// Interface lists with time-out 0, then the device lists.
void RefreshAll(IParallelUpdater& updater, uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed,
                const std::function<void()>& beforeDevices) {
    // Separate flags are needed because the updater resets the flag it is given; with a shared
    // one, the device update would erase an interface change.
    bool interfacesChanged = false;
    // A time-out of 0 still lets RunAll wait up to its 2000 ms margin for the workers.
    updater.UpdateInterfaceLists(0, &interfacesChanged);
    // Placed here so that interfaces found a moment ago are covered as well.
    beforeDevices();
    bool devicesChanged = false;
    updater.UpdateDeviceLists(timeoutMs, startIntervalMs, &devicesChanged);
    *changed = interfacesChanged || devicesChanged;
}

}  // namespace

bool RefreshDeviceLists(const std::vector<CTLPointer>& tls, uint64_t timeoutMs, EGevDiscoveryMode mode) {
    std::vector<CTLPointer> gev;
    std::vector<CTLPointer> others;
    // A null pointer fails the cast and lands among the others, where the generic updater skips
    // it.
    for (const CTLPointer& tl : tls) {
        (std::dynamic_pointer_cast<CGevTL>(tl) ? gev : others).push_back(tl);
    }
    bool gevChanged = false;
    CGevUpdateAgency gevAgency(std::unique_ptr<IParallelUpdater>(new CGevParallelUpdater(gev)));
    if (mode == EGevDiscoveryMode::LimitedBroadcast) {
        // Limited broadcasts leave the adapters a millisecond apart.
        gevAgency.UpdateLimitedBroadcast(timeoutMs, 1, &gevChanged);
    } else {
        gevAgency.UpdateDirectedSubnetBroadcast(timeoutMs, 0, &gevChanged);
    }
    bool othersChanged = false;
    // With no other transport layers this starts no thread and reports no change.
    CGenericUpdateAgency(std::unique_ptr<IParallelUpdater>(new CGenericParallelUpdater(others)))
        .Update(timeoutMs, 0, &othersChanged);
    return gevChanged || othersChanged;
}

// The lock is shared by all instances, so two generic refreshes run one after the other, while a
// generic and a GigE refresh may overlap, as their locks differ.
CCriticalSection& CGenericUpdateAgency::GetClassLock() {
    static CCriticalSection lock;
    return lock;
}

void CGenericUpdateAgency::Update(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    CCriticalSectionGuard guard(GetClassLock());
    RefreshAll(*m_Updater, timeoutMs, startIntervalMs, changed, [] {});
}

CCriticalSection& CGevUpdateAgency::GetClassLock() {
    static CCriticalSection lock;
    return lock;
}

void CGevUpdateAgency::Update(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    __Update("DirectedSubnetBroadcast", timeoutMs, startIntervalMs, changed);
}

void CGevUpdateAgency::UpdateLimitedBroadcast(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    __Update("LimitedBroadcast", timeoutMs, startIntervalMs, changed);
}

void CGevUpdateAgency::UpdateDirectedSubnetBroadcast(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    __Update("DirectedSubnetBroadcast", timeoutMs, startIntervalMs, changed);
}

void CGevUpdateAgency::__Update(const std::string& mode, uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    CCriticalSectionGuard guard(GetClassLock());
    // Capturing by reference is fine, since RefreshAll calls the function before it returns.
    RefreshAll(*m_Updater, timeoutMs, startIntervalMs, changed, [&] {
        for (const std::shared_ptr<IInterface>& item : m_Updater->GetInterfaces()) {
            __SetDiscoveryMode(*item, mode);
        }
    });
}

// Problems are logged per interface and go no further, so one interface without the feature
// neither keeps the others from being set nor stops the device update that follows.
void CGevUpdateAgency::__SetDiscoveryMode(IInterface& target, const std::string& mode) {
    try {
        IFeatureControl* control = target.GetFeatureControl();
        if (!control) {
            CLogger::GetInstance().Write("Cannot find the feature control of the interface: " +
                                         target.GetInterfaceInfo().DisplayName);
            return;
        }
        if (!control->HasFeature(kModeFeature)) {
            CLogger::GetInstance().Write(std::string("Cannot find the feature \"") + kModeFeature +
                                         "\" from the interface \"" + target.GetInterfaceInfo().DisplayName + "\"");
            return;
        }
        // The entry's number is looked up by name in this interface's own feature control instead
        // of being assumed equal for all producers.
        control->DoSetEnum(kModeFeature, control->DoGetEnumEntryValue(kModeFeature, mode));
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

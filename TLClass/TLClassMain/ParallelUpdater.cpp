#include "TLClassMain/ParallelUpdater.h"

#include <exception>

#include "TLClassMain/GevInterface.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/Updater.h"
#include "os/Thread.h"

namespace {

// Starts every updater, waits for all, and tells whether any reported a change.
bool RunAll(std::vector<std::unique_ptr<IUpdater>>& updaters, uint64_t parameter, uint64_t startIntervalMs) {
    for (size_t i = 0; i < updaters.size(); ++i) {
        updaters[i]->DoUpdate(parameter);
        if (startIntervalMs != 0 && i + 1 < updaters.size()) {
            GenICam::Client::Sleep(static_cast<DWORD>(startIntervalMs));
        }
    }
    bool changed = false;
    for (std::unique_ptr<IUpdater>& updater : updaters) {
        while (!updater->IsFinished()) {
            GenICam::Client::Sleep(1);
        }
        changed = updater->GetResult() || changed;
    }
    return changed;
}

}  // namespace

void CGenericParallelUpdater::UpdateInterfaceLists(uint64_t timeoutMs, bool* changed) {
    *changed = false;
    try {
        std::vector<std::unique_ptr<IUpdater>> updaters;
        for (const CTLPointer& tl : m_TLs) {
            if (tl) {
                updaters.emplace_back(new CTLUpdater(tl));
            }
        }
        *changed = RunAll(updaters, timeoutMs, 0);
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

void CGenericParallelUpdater::UpdateDeviceLists(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    _UpdateDeviceListsOf(GetInterfaces(), timeoutMs, startIntervalMs, changed);
}

void CGenericParallelUpdater::_UpdateDeviceListsOf(const std::vector<std::shared_ptr<IInterface>>& interfaces,
                                                   uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    *changed = false;
    try {
        std::vector<std::unique_ptr<IUpdater>> updaters;
        for (const std::shared_ptr<IInterface>& item : interfaces) {
            updaters.emplace_back(new CIFUpdater(item));
        }
        *changed = RunAll(updaters, timeoutMs, startIntervalMs);
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

std::vector<std::shared_ptr<IInterface>> CGenericParallelUpdater::GetInterfaces() {
    std::vector<std::shared_ptr<IInterface>> interfaces;
    for (const CTLPointer& tl : m_TLs) {
        if (tl) {
            const std::vector<std::shared_ptr<IInterface>> own = tl->GetInterfaces();
            interfaces.insert(interfaces.end(), own.begin(), own.end());
        }
    }
    return interfaces;
}

void CGevParallelUpdater::UpdateDeviceLists(uint64_t timeoutMs, uint64_t startIntervalMs, bool* changed) {
    std::vector<std::shared_ptr<IInterface>> addressed;
    for (const std::shared_ptr<IInterface>& item : GetInterfaces()) {
        const std::shared_ptr<CGevInterface> gev = std::dynamic_pointer_cast<CGevInterface>(item);
        if (!gev) {
            continue;
        }
        if (gev->GetGevIfInfo().IP != 0) {
            addressed.push_back(gev);
        } else {
            bool ignored = false;
            gev->DoUpdateDeviceList(0, &ignored);
        }
    }
    _UpdateDeviceListsOf(addressed, timeoutMs, startIntervalMs, changed);
}

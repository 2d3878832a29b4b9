/*
 * Runs the list updates of many targets side by side and folds their outcomes into one changed
 * flag. Each update method builds one updater per target and hands the batch to RunAll. A
 * std::exception on the way becomes a log line and leaves the flag false. Device updates take
 * their interfaces from the transport layers at the moment of the call, so the interface lists
 * have to be refreshed first if new interfaces are to take part.
 */
#include "TLClassMain/ParallelUpdater.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "TLClassMain/GevInterface.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/Updater.h"
#include "os/Thread.h"
#include "os/Win32.h"

namespace {

// How long past the caller's time-out a list update may run before the caller stops waiting.
constexpr uint64_t kLateMarginMs = 2000;

// Polls instead of joining, so that the caller can give up. The finished test comes before the
// clock: all updaters share one deadline, and one that has ended still counts after a hung
// neighbour has used up the time.
bool WaitFinished(const IUpdater& updater, uint64_t deadline) {
    while (!updater.IsFinished()) {
        if (ZvOS::GetTickCount64() >= deadline) {
            return false;
        }
        GenICam::Client::Sleep(1);
    }
    return true;
}

// Starts every updater and waits for all, at most the time-out and a margin after the last start;
// tells whether any reported a change. An updater that is still running then is logged and left
// to finish on its own (closing its target waits for it), so one hanging producer does not hold
// up every caller.
bool RunAll(std::vector<std::unique_ptr<IUpdater>>& updaters, uint64_t timeoutMs, uint64_t startIntervalMs) {
    for (size_t i = 0; i < updaters.size(); ++i) {
        updaters[i]->DoUpdate(timeoutMs);
        // Pauses lie only between starts: three updaters at 1 ms give two pauses.
        if (startIntervalMs != 0 && i + 1 < updaters.size()) {
            GenICam::Client::Sleep(static_cast<DWORD>(startIntervalMs));
        }
    }
    // Clamped before adding, so the sum cannot wrap: 1000 gives 3000, and UINT64_MAX stays
    // UINT64_MAX instead of becoming 1999.
    const uint64_t limit = std::min(timeoutMs, UINT64_MAX - kLateMarginMs) + kLateMarginMs;
    const uint64_t now = ZvOS::GetTickCount64();
    const uint64_t deadline = now + std::min(limit, UINT64_MAX - now);
    bool changed = false;
    for (std::unique_ptr<IUpdater>& updater : updaters) {
        if (WaitFinished(*updater, deadline)) {
            // Read only after the worker has ended. DoUpdate resets the result first, so a thread
            // that failed to start counts as unchanged.
            changed = updater->GetResult() || changed;
            continue;
        }
        CLogger::GetInstance().Write(FormatString("The list update of %s did not end within %llu ms; left running",
                                                  updater->GetTargetName().c_str(),
                                                  static_cast<unsigned long long>(limit)));
        // Ownership must leave the vector here, because destroying the updater would join the hung
        // thread and block the caller after all.
        IUpdater::Abandon(std::move(updater));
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
            // The updater shares ownership of the interface, which keeps it alive even for an
            // abandoned worker.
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
    std::vector<std::shared_ptr<IInterface>> adapters;
    for (const std::shared_ptr<IInterface>& item : GetInterfaces()) {
        // The object's class decides, and CTL::__CreateInterface chose it from the record's
        // TLType.
        if (std::dynamic_pointer_cast<CGevInterface>(item)) {
            adapters.push_back(item);
        }
    }
    _UpdateDeviceListsOf(adapters, timeoutMs, startIntervalMs, changed);
}

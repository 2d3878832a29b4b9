// The process-wide device manager: adapters, discovery, the passes over all cameras.
#pragma once

#include <memory>
#include <string>

#include "Device.h"
#include "Interface.h"
#include "TL.h"

namespace GenICam {
namespace Client {

class CDeviceManager {
public:
    static CDeviceManager* GetInstance();
    static void ReleaseInstance();
    virtual ~CDeviceManager();

    // Operations returning int never throw: a failure is the calling thread's last error.
    int InitEnvironment();
    int UnInitEnvironment();
    // Never two at once. Joins every adapter thread it started, also when a start fails.
    int UpdateDeviceList(unsigned timeoutMs);
    bool FindDeviceByID(const std::string& id, CDevice** device);
    bool IsIPConflict(const char* ip);
    // "{code}{text}" of the calling thread's last error; a text too long is cut, the code kept.
    std::string GetLastErrorText();
    CTL* GetCTL() { return m_tl.get(); }

private:
    CDeviceManager() = default;
    void __RemoveDuplicates(const std::vector<CInterface*>& adapters);
    void __MarkAdapterConflicts(const std::vector<CInterface*>& adapters);
    void __MarkDeviceConflicts(const std::vector<CInterface*>& adapters);
    template <typename Body>
    int __Guarded(const char* method, Body body);

    std::unique_ptr<CTL> m_tl;
};

}  // namespace Client
}  // namespace GenICam

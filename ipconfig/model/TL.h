// The system object: the adapters of the machine and their records.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "InterfaceInfo.h"
#include "WinNICAdapter.h"
#include "ZvObjectBase.h"

namespace GenICam {
namespace Client {

class CInterface;

class CTL : public CZvObjectBase {
public:
    CTL();
    ~CTL() override;
    CTL(const CTL&) = delete;
    CTL& operator=(const CTL&) = delete;

    virtual void RemoveInterface(CInterface* adapter);
    // Reads the adapter list; adapters are kept by MAC, records replaced only when the list changed.
    virtual void UpdateInterfaceList(unsigned timeoutMs);
    std::vector<CInterface*> GetInterfaces();

private:
    std::unique_ptr<CWinNICAdapter> m_lister;
    std::vector<std::shared_ptr<CInterfaceInfo>> m_records;
    std::vector<CInterface*> m_interfaces;
    std::mutex m_recordLock;
    std::mutex m_interfaceLock;
};

}  // namespace Client
}  // namespace GenICam

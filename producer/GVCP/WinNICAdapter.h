// The adapter list on Linux: wired Ethernet interfaces in the system's order (never wireless or
// loopback). ZV_GIGE_ADAPTERS, when set, names the interfaces to list instead (comma-separated, in
// that order, loopback allowed when named); set but empty, no adapter is listed.
#pragma once

#include <string>
#include <vector>

#include "NICAdapter.h"

struct ifaddrs;

namespace GenICam {
namespace Client {

class CWinNICAdapter : public INICAdapter {
public:
    void GetInterfaceList(std::vector<NICAdapterRecord>& adapters) override;

private:
    void __FillAdapterRecord(const ifaddrs* list, const std::string& name, NICAdapterRecord& record);
};

}  // namespace Client
}  // namespace GenICam

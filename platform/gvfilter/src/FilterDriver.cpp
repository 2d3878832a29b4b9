// The driver's device path, claimed in this module's operating-system layer.
#include <cstring>
#include <mutex>

#include "FilterDevice.h"
#include "gvfilter/GvFilter.h"

namespace ZvGvFilter {

namespace {

class CFilterDriverProvider : public ZvOS::IDeviceProvider {
public:
    bool Claims(const char* path) const override { return path != nullptr && std::strcmp(path, DEVICE_PATH) == 0; }
    ZvOS::IDevice* Open(const char*) override { return new CFilterDevice; }
};

}  // namespace

void LoadFilterDriver() {
    static CFilterDriverProvider provider;
    static std::once_flag registered;
    std::call_once(registered, [] { ZvOS::RegisterDeviceProvider(&provider); });
}

}  // namespace ZvGvFilter

// The driver's device paths: every simulated camera's path, and every path of a camera on the
// machine's USB bus, opens a driver handle on it.
#include "u3vdriver/U3VDriver.h"

#include <cstring>
#include <mutex>

#include "U3VDriverDevice.h"
#include "UsbfsBus.h"

namespace ZvU3VDriver {

namespace {

thread_local std::string t_openFailure;

class CU3VDriverProvider : public ZvOS::IDeviceProvider {
public:
    bool Claims(const char* path) const override {
        return path != nullptr && std::strstr(path, ZvSim::U3VDriverClassGuid()) != nullptr;
    }

    // Simulated cameras live in the process that made them; cameras on the bus are shared.
    bool IsProcessLocal(const char* path) const override { return !IsUsbfsPath(path); }

    ZvOS::IDevice* Open(const char* path) override { return __Open(path, CU3VDriverDevice::ACCESS::Full); }
    ZvOS::IDevice* OpenForQuery(const char* path) override { return __Open(path, CU3VDriverDevice::ACCESS::Query); }

private:
    static ZvOS::IDevice* __Open(const char* path, CU3VDriverDevice::ACCESS access) {
        t_openFailure.clear();
        if (IsUsbfsPath(path)) {
            std::shared_ptr<IDeviceLink> link =
                OpenUsbfsCamera(path, access == CU3VDriverDevice::ACCESS::Full, t_openFailure);
            return link ? new CU3VDriverDevice(link, access) : nullptr;
        }
        std::shared_ptr<ZvSim::CU3VSimDevice> device = ZvSim::U3VFindCamera(path);
        if (!device || !device->IsConnected()) {
            ZvOS::SetLastError(ZvOS::ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        return new CU3VDriverDevice(SimDeviceLink(device), access);
    }
};

}  // namespace

void LoadDriver() {
    static CU3VDriverProvider provider;
    static std::once_flag registered;
    std::call_once(registered, [] { ZvOS::RegisterDeviceProvider(&provider); });
}

std::string OpenFailureText() { return t_openFailure; }

}  // namespace ZvU3VDriver

#include "TLClassFeature/DeviceSettingsFile.h"

#include <stdexcept>

#include "TLClassFeature/FeatureFile.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"

namespace {

CFeatureFile MakeFeatureFile(const std::shared_ptr<IDevice>& device) {
    if (!device) {
        throw std::runtime_error("Invalid device");
    }
    const std::vector<std::shared_ptr<IDataStream>> streams = device->GetDataStreams();
    if (streams.empty()) {
        throw std::runtime_error("No valid stream. The device may be closed.");
    }
    const GenApi::CNodeMapRef* remote = device->GetRemoteNodeMap();
    const GenApi::CNodeMapRef* local = device->GetModuleNodeMap();
    const GenApi::CNodeMapRef* stream = streams.front()->GetModuleNodeMap();
    if (!remote || !local || !stream) {
        throw std::runtime_error("Invalid feature node maps");
    }
    return CFeatureFile(*remote, *local, *stream);
}

}  // namespace

void SaveFeaturesToStream(const std::shared_ptr<IDevice>& device, std::ostream& out) {
    MakeFeatureFile(device).Save(out);
}

std::vector<std::string> LoadFeaturesFromStream(const std::shared_ptr<IDevice>& device, std::istream& in,
                                                bool validate) {
    return MakeFeatureFile(device).Load(in, validate);
}

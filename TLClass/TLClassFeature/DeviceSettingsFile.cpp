#include "TLClassFeature/DeviceSettingsFile.h"

#include <mutex>
#include <stdexcept>

#include "TLClassFeature/FeatureControl.h"
#include "TLClassFeature/FeatureFile.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassXML/XMLAnalyzer.h"

namespace {

// The camera's section comes from remote when given, else from the device's own node map.
CFeatureFile MakeFeatureFile(const std::shared_ptr<IDevice>& device, const GenApi::CNodeMapRef* remote = nullptr) {
    if (!device) {
        throw std::runtime_error("Invalid device");
    }
    const std::vector<std::shared_ptr<IDataStream>> streams = device->GetDataStreams();
    if (streams.empty()) {
        throw std::runtime_error("No valid stream. The device may be closed.");
    }
    if (!remote) {
        remote = device->GetRemoteNodeMap();
    }
    const GenApi::CNodeMapRef* local = device->GetModuleNodeMap();
    const GenApi::CNodeMapRef* stream = streams.front()->GetModuleNodeMap();
    if (!remote || !local || !stream) {
        throw std::runtime_error("Invalid feature node maps");
    }
    return CFeatureFile(*remote, *local, *stream);
}

}  // namespace

// Only writable features are stored, and a read-only open shows none of the camera's writable:
// its settings are read through a second copy of the camera's description whose port answers as a
// control open's would. Saving only reads, and the producer refuses writes of a read-only open.
void SaveFeaturesToStream(const std::shared_ptr<IDevice>& device, std::ostream& out) {
    if (!device || device->GetAccessMode() != DEVICE_ACCESS_READONLY) {
        MakeFeatureFile(device).Save(out);
        return;
    }
    CXMLAnalyzer controlView(device->GetTLLib());
    controlView.LoadXMLFromPortHandle(device->GetRemotePortHandle(), GenApi::RW);
    MakeFeatureFile(device, controlView.GetNodeMap()).Save(out);
}

// The writes run the callbacks of the camera features they change: as with every write, a callback
// is unregistered, and freed, only once the one running has returned.
std::vector<std::string> LoadFeaturesFromStream(const std::shared_ptr<IDevice>& device, std::istream& in,
                                                bool validate) {
    CFeatureFile file = MakeFeatureFile(device);
    auto* control = dynamic_cast<CFeatureControl*>(device->GetRemoteFeatureControl());
    if (!control) {
        return file.Load(in, validate);
    }
    const std::lock_guard<CFeatureCallbackLock> running(control->GetCallbackLock());
    return file.Load(in, validate);
}

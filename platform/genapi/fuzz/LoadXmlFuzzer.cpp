// Any byte string must either load or fail with a GenICam exception.
#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Every register of the device reads as zero; writes are accepted.
class CZeroPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t, int64_t length) override { std::memset(buffer, 0, static_cast<size_t>(length)); }
    void Write(const void*, int64_t, int64_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GenApi::CNodeMapRef map;
    try {
        map._LoadXMLFromString(std::string(reinterpret_cast<const char*>(data), size).c_str());
    } catch (const GenICam::GenericException&) {
        return 0;
    }
    GenApi::NodeList_t nodes;
    static_cast<GenApi::INodeMap*>(map)->GetNodes(nodes);
    CZeroPort port;
    for (GenApi::INode* node : nodes)
        if (node->GetPrincipalInterfaceType() == GenApi::intfIPort)
            map._Connect(&port, node->GetName());
    for (GenApi::INode* node : nodes) {
        try {
            node->GetAccessMode();
            if (auto* value = dynamic_cast<GenApi::IValue*>(node))
                value->ToString();
        } catch (const GenICam::GenericException&) {
        }
    }
    return 0;
}

// Any byte string must either load or fail with a GenICam exception.
#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

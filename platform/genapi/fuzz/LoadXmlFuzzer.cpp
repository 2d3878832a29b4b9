// Any byte string must either load or fail with a GenICam exception; a
// loaded map must take reads, limits, writes and commands the same way.
// Run with a per-input time limit (-timeout=): no input may take long.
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

// Asks for the limits, then writes a value inside them.
void Exercise(GenApi::INode& node)
{
    using namespace GenApi;
    if (auto* integer = dynamic_cast<IInteger*>(&node)) {
        int64_t minimum = integer->GetMin();
        integer->GetMax();
        integer->GetInc();
        integer->SetValue(minimum);
    } else if (auto* number = dynamic_cast<IFloat*>(&node)) {
        double minimum = number->GetMin();
        number->GetMax();
        if (number->HasInc())
            number->GetInc();
        number->SetValue(minimum);
    } else if (auto* enumeration = dynamic_cast<IEnumeration*>(&node)) {
        NodeList_t entries;
        enumeration->GetEntries(entries);
        if (!entries.empty())
            enumeration->SetIntValue(dynamic_cast<IEnumEntry&>(*entries.front()).GetValue());
    } else if (auto* flag = dynamic_cast<IBoolean*>(&node)) {
        flag->SetValue(!flag->GetValue());
    } else if (auto* text = dynamic_cast<IString*>(&node)) {
        text->SetValue("fuzz");
    } else if (auto* command = dynamic_cast<ICommand*>(&node)) {
        command->Execute();
        command->IsDone();
    } else if (auto* block = dynamic_cast<IRegister*>(&node)) {
        uint8_t bytes[8] = {};
        int64_t length = block->GetLength() < 8 ? block->GetLength() : 8;
        block->Get(bytes, length);
        block->Set(bytes, length);
    }
}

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
        try {
            Exercise(*node);
        } catch (const GenICam::GenericException&) {
        }
    }
    return 0;
}

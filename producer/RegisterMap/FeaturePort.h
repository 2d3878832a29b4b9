// The register-list and memory access through which a CFeature reaches a module's registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GenICam {
namespace Client {

class IFeaturePort {
public:
    virtual ~IFeaturePort() = default;
    virtual void ReadRegList(const uint64_t addresses[], uint32_t values[], size_t* piCount) = 0;
    virtual void WriteRegList(const uint64_t addresses[], const uint32_t values[], size_t* piCount) = 0;
    virtual void ReadMem(uint64_t address, uint32_t buffer[], size_t* piSize) = 0;
    virtual void WriteMem(uint64_t address, const uint32_t buffer[], size_t* piSize) = 0;
};

}  // namespace Client
}  // namespace GenICam

#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

// Register access of a device; implemented by clients and by port nodes.
class IPort : virtual public IBase {
public:
    virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
    virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
};

} // namespace GenApi

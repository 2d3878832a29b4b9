// The process-wide owner of the loaded producers, as callers see it.
#pragma once

#include <string>
#include <vector>

#include "TLClassMain/ITL.h"

class ITLManager {
public:
    virtual ~ITLManager() = default;
    virtual void DoInit(const std::vector<std::string>& producerNames) = 0;
    virtual void DoUninit() = 0;
    virtual std::vector<CTLPointer> GetTLs() const = 0;
};

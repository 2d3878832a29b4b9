/*
 * Root interface whose virtual destructor lets any node interface be deleted through IBase.
 */
#pragma once
#include <GenApi/Types.h>

namespace GenApi {

class IBase {
public:
    virtual ~IBase() = default;
    virtual EAccessMode GetAccessMode() const = 0;
};

} // namespace GenApi

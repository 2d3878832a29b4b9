/*
 * Lets a boolean node be used like a plain bool: assignment calls SetValue with verify on,
 * operator() calls GetValue.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class IBoolean : virtual public IValue {
public:
    virtual void SetValue(bool value, bool verify = true) = 0;
    virtual bool GetValue(bool verify = false, bool ignoreCache = false) const = 0;

    IBoolean& operator=(bool value) { SetValue(value); return *this; }
    bool operator()() const { return GetValue(); }
};

} // namespace GenApi

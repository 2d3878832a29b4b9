/*
 * Reads and writes a 64-bit integer node and reports its limits, increment, representation and
 * unit.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class IInteger : virtual public IValue {
public:
    virtual void SetValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;

    IInteger& operator=(int64_t value) { SetValue(value); return *this; }
    // Not const, because GetValue is not; a const IInteger therefore cannot be read this way.
    int64_t operator()() { return GetValue(); }
};

} // namespace GenApi

/*
 * Reads and writes a floating-point node and reports its limits, increment and display hints.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class IFloat : virtual public IValue {
public:
    virtual void SetValue(double value, bool verify = true) = 0;
    virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual double GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual EDisplayNotation GetDisplayNotation() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;

    // Assigning one IFloat object to another picks the implicit copy assignment instead and writes
    // nothing; use a = b() to transfer the value.
    IFloat& operator=(double value) { SetValue(value); return *this; }
    double operator()() { return GetValue(); }
};

} // namespace GenApi

/*
 * Describes one choice of an enumeration by its integer value, symbolic name and numeric value.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class IEnumEntry : virtual public IValue {
public:
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
};

} // namespace GenApi

/*
 * Reads and writes a text node and reports its maximum length; assignment and operator() forward
 * to SetValue and GetValue with default arguments.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class IString : virtual public IValue {
public:
    virtual void SetValue(const gcstring& value, bool verify = true) = 0;
    virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetMaxLength() = 0;

    IString& operator=(const gcstring& value) { SetValue(value); return *this; }
    gcstring operator()() { return GetValue(); }
};

} // namespace GenApi

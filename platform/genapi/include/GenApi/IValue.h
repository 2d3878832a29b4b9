/*
 * Gives every value type a common text form and a way back to its INode.
 */
#pragma once
#include <GenApi/INode.h>

namespace GenApi {

class IValue : virtual public IBase {
public:
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
    virtual void FromString(const gcstring& value, bool verify = true) = 0;
    virtual bool IsValueCacheValid() const = 0;
};

} // namespace GenApi

/*
 * Lists the features grouped by a category node as IValue pointers.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class ICategory : virtual public IValue {
public:
    virtual void GetFeatures(FeatureList_t& features) const = 0;
};

} // namespace GenApi

/*
 * Exposes the relation between selectors and the features they select, in both directions.
 */
#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

class ISelector : virtual public IBase {
public:
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& features) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t& features) const = 0;
};

} // namespace GenApi

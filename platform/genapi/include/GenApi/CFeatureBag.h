#pragma once
#include <GenApi/INodeMap.h>

#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace GenApi {

// The persistent features of a node map as name and value text, in the
// order of the feature tree, so that writing them back sets selectors and
// limits before the features that depend on them.
class CFeatureBag {
public:
    // Takes every streamable feature that can be read and written; at most
    // maxEntries of them unless maxEntries is negative. Returns the count.
    int64_t StoreToBag(INodeMap* nodeMap, int maxEntries = -1, gcstring_vector* featureFilter = nullptr);
    // Writes the features back; one text per feature that failed goes to
    // errors. True when every feature was written.
    bool LoadFromBag(INodeMap* nodeMap, bool verify = true, gcstring_vector* errors = nullptr);

    friend std::ostream& operator<<(std::ostream& out, const CFeatureBag& bag);
    friend std::istream& operator>>(std::istream& in, CFeatureBag& bag);

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

} // namespace GenApi

#pragma once
#include "NodeMap.h"
#include "PropertyParsing.h"

#include <memory>
#include <string_view>
#include <vector>

namespace GenApi {

// Turns a register description into a connected-ready node map: creates
// the nodes, reads their properties, resolves links, rejects reference
// cycles and marks the features reachable from Root.
class CNodeMapBuilder : private CBuildContext {
public:
    // A read recurses once per link and once per level of each formula on
    // its way: links and the whole recursion are bounded apart.
    static constexpr size_t MaxReferenceDepth = 1000;
    static constexpr size_t MaxRecursionDepth = 20000;
    // Cameras ship descriptions of a few megabytes; a larger text is refused
    // before any node is built.
    static constexpr size_t MaxDescriptionBytes = 64 * 1024 * 1024;
    static void CheckSize(size_t bytes);
    static void CheckRoot(const CXmlElement& root);
    static std::unique_ptr<CNodeMap> Build(std::string_view xml, const std::string& deviceName);

private:
    explicit CNodeMapBuilder(CNodeMap& map) : m_map(map) {}

    void __AddTopLevel(const CXmlElement& element, unsigned depth);
    void __AddStructReg(const CXmlElement& element);
    CNodeBase* CreateChildNode(const CXmlElement& element, std::string_view name, bool named) override;
    std::string_view KeepWhileBuilding(std::string_view text) override { return m_scratch.Keep(text); }
    std::unique_ptr<CNodeBase> __Instantiate(const CXmlElement& element, std::string_view name);
    void __ResolveLinks();
    // Along the reading links and, separately, the writing links; a node's
    // formulas add their depth to the recursion of a read through it.
    void __RejectCycles(const CNodeBase::CNodeList& (CNodeBase::*children)() const, const char* kind,
                        const std::vector<size_t>& formulaDepths);
    void __MarkFeatures();

    CNodeMap& m_map;
    CTextArena m_scratch;  // decoded texts of the parse, formulas until compiled
};

} // namespace GenApi

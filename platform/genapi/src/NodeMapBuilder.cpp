/*
 * Builds a node map from XML text in passes that depend on each other. Nodes are created and fed
 * their properties while the text is being parsed, then links are resolved by name, since an
 * element may point to one further down. Finalizing comes next because nodes then check their
 * links and compile their formulas, and only after that are the formula depths known that the
 * cycle check adds up. Last, features are marked from Root and polled nodes registered. An
 * exception at any step leaves Build and destroys the half-built map.
 */
#include "NodeMapBuilder.h"

#include "EnumerationNodes.h"
#include "FloatNodes.h"
#include "IntegerNodes.h"
#include "PlainNodes.h"
#include "PortNode.h"
#include "ValueNodes.h"

#include <algorithm>


namespace GenApi {

void CNodeMapBuilder::CheckSize(size_t bytes)
{
    // The limit itself still passes: 64 * 1024 * 1024 is 67108864 bytes, and one byte more is
    // refused.
    if (bytes > MaxDescriptionBytes)
        throw GenICam::RuntimeException("the description of " + std::to_string(bytes) + " bytes exceeds the limit of " +
                                        std::to_string(MaxDescriptionBytes) + " bytes");
}

void CNodeMapBuilder::CheckRoot(const CXmlElement& root)
{
    if (root.name != "RegisterDescription")
        throw GenICam::RuntimeException("root element <" + std::string(root.name) + "> is not <RegisterDescription>");
}

std::unique_ptr<CNodeMap> CNodeMapBuilder::Build(std::string_view xml, const std::string& deviceName)
{
    CheckSize(xml.size());
    auto map = std::make_unique<CNodeMap>(deviceName);
    CNodeMapBuilder builder(*map);
    // Nodes are built as their elements are read; nodes copy what they keep.
    CXmlElement root = CXmlReader::Parse(xml, builder.m_scratch, [&builder](const CXmlElement& root, const CXmlElement& child) {
        // Checked at each child, since nodes are built before Parse returns and a wrong root must
        // stop the first of them.
        CheckRoot(root);
        builder.__AddTopLevel(child, 0);
    });
    // Covers a root without child elements, for which the callback above never ran.
    CheckRoot(root);
    builder.__ResolveLinks();
    // Taken while the nodes are visited in order: the cycle check then reads no node for it.
    std::vector<size_t> formulaDepths;
    formulaDepths.reserve(map->AllNodes().size());
    for (const auto& node : map->AllNodes()) {
        // Needs resolved links, and has to run before the builder goes, because uncompiled formula
        // texts are views into its scratch arena.
        node->_DoFinalize();
        formulaDepths.push_back(node->_FormulaDepth());
    }
    builder.__RejectCycles(&CNodeBase::_ReadingChildren, "reference", formulaDepths);
    builder.__RejectCycles(&CNodeBase::_WritingChildren, "write", formulaDepths);
    builder.__MarkFeatures();
    for (const auto& node : map->AllNodes())
        if (node->GetPollingTime() > 0)
            map->AddPolledNode(node.get());
    return map;
}

void CNodeMapBuilder::__AddTopLevel(const CXmlElement& element, unsigned depth)
{
    if (element.name == "Group") {
        // A group is only a wrapper: its children are added as if they stood at the top level, and
        // its own attributes are not read.
        for (const CXmlElement& child : element.children)
            __AddTopLevel(child, depth + 1);
        return;
    }
    if (element.name == "StructReg") {
        __AddStructReg(element);
        return;
    }
    const std::string_view* name = element.FindAttribute("Name");
    if (!name || name->empty())
        throw GenICam::RuntimeException("<" + std::string(element.name) + "> at line " + std::to_string(element.line) +
                                        " has no Name");
    CreateChildNode(element, *name, true);
}

// Each entry becomes a masked register over the structure's register.
void CNodeMapBuilder::__AddStructReg(const CXmlElement& element)
{
    std::vector<const CXmlElement*> shared;
    for (const CXmlElement& child : element.children)
        if (child.name != "StructEntry")
            shared.push_back(&child);
    for (const CXmlElement& entry : element.children) {
        if (entry.name != "StructEntry")
            continue;
        CXmlElement merged;
        merged.name = "MaskedIntReg";
        merged.line = entry.line;
        merged.attributes = entry.attributes;
        // Shared properties come first and the entry's own after them, so the node parses them in
        // that order. An entry with three properties of its own in a structure with two shared
        // ones becomes one MaskedIntReg with five children.
        for (const CXmlElement* property : shared)
            merged.children.push_back(*property);
        merged.children.insert(merged.children.end(), entry.children.begin(), entry.children.end());
        __AddTopLevel(merged, 0);
    }
}

std::unique_ptr<CNodeBase> CNodeMapBuilder::__Instantiate(const CXmlElement& element, std::string_view name)
{
    const std::string_view kind = element.name;
    if (kind == "Integer") return std::make_unique<CIntegerNode>(m_map, name);
    if (kind == "IntReg") return std::make_unique<CIntRegNode>(m_map, name, false);
    if (kind == "MaskedIntReg") return std::make_unique<CIntRegNode>(m_map, name, true);
    if (kind == "IntSwissKnife") return std::make_unique<CIntSwissKnifeNode>(m_map, name);
    if (kind == "IntConverter") return std::make_unique<CIntConverterNode>(m_map, name);
    if (kind == "Float") return std::make_unique<CFloatNode>(m_map, name);
    if (kind == "FloatReg") return std::make_unique<CFloatRegNode>(m_map, name);
    if (kind == "SwissKnife") return std::make_unique<CSwissKnifeNode>(m_map, name);
    if (kind == "Converter") return std::make_unique<CConverterNode>(m_map, name);
    if (kind == "Enumeration") return std::make_unique<CEnumerationNode>(m_map, name);
    if (kind == "EnumEntry") {
        // The node name comes from the caller and may differ from the entry's Name attribute,
        // which is passed as the symbolic name; without the attribute the node name serves for
        // both.
        const std::string_view* symbolic = element.FindAttribute("Name");
        return std::make_unique<CEnumEntryNode>(m_map, name, symbolic ? *symbolic : name);
    }
    if (kind == "Boolean") return std::make_unique<CBooleanNode>(m_map, name);
    if (kind == "Command") return std::make_unique<CCommandNode>(m_map, name);
    if (kind == "String") return std::make_unique<CStringNode>(m_map, name);
    if (kind == "StringReg") return std::make_unique<CStringRegNode>(m_map, name);
    if (kind == "Register") return std::make_unique<CRegisterNode>(m_map, name);
    if (kind == "Category") return std::make_unique<CCategoryNode>(m_map, name);
    if (kind == "Port") return std::make_unique<CPortNode>(m_map, name);
    if (auto plain = CreatePlainNode(m_map, kind, name)) return plain;
    throw GenICam::RuntimeException("node '" + std::string(name) + "' at line " + std::to_string(element.line) + ": kind <" +
                                    std::string(kind) + "> is not supported");
}

CNodeBase* CNodeMapBuilder::CreateChildNode(const CXmlElement& element, std::string_view name, bool named)
{
    // The node joins the map before its properties are parsed, so child nodes created through this
    // context while parsing get higher ordinals than their parent. The raw pointer stays good when
    // the owning list grows, as the nodes live on the heap.
    CNodeBase* node = m_map.AddNode(__Instantiate(element, name), named);
    // Any value other than Standard counts as Custom; without the attribute the node keeps what it
    // had.
    if (const std::string_view* nameSpace = element.FindAttribute("NameSpace"))
        node->_SetNameSpace(*nameSpace == "Standard" ? Standard : Custom);
    for (const CXmlElement& property : element.children)
        if (!node->_ParseProperty(property, *this))
            node->_Fail("element <" + std::string(property.name) + "> at line " + std::to_string(property.line) +
                        " is not supported");
    return node;
}

void CNodeMapBuilder::__ResolveLinks()
{
    std::vector<CLinkRef> links;
    CEdgeFilter filter(m_map.AllNodes().size());
    for (const auto& node : m_map.AllNodes()) {
        links.clear();
        node->_CollectLinks(links);
        for (const CLinkRef& ref : links) {
            CNodeBase* target = m_map.FindNode(ref.link->name);
            if (!target)
                node->_Fail("<" + std::string(ref.property) + "> names the unknown node '" + std::string(ref.link->name) + "'");
            ref.link->node = target;
            node->_AddEdge(ref.role, target, &filter);
        }
    }
}

// A value that depends on itself would recurse without end when read, and
// one at the end of a very long chain could exhaust the reader's stack.
void CNodeMapBuilder::__RejectCycles(const CNodeBase::CNodeList& (CNodeBase::*edges)() const, const char* kind,
                                     const std::vector<size_t>& formulaDepths)
{
    // Active means the node is on the current path, so meeting it again closes a cycle. Done nodes
    // have their final numbers, so a target shared by several nodes is walked once.
    enum class EState : uint8_t { Unvisited, Active, Done };
    std::vector<EState> state(m_map.AllNodes().size(), EState::Unvisited);
    // Both are indexed by ordinal. Height counts the nodes on the longest chain down from a node,
    // and depth is the largest such sum with formula levels added. A leaf with formula depth 0
    // gets 1 and 1; a node above it with formula depth 4 gets height 2 and depth 1 + 1 + 4 = 6.
    std::vector<size_t> height(m_map.AllNodes().size(), 0), depth(m_map.AllNodes().size(), 0);
    struct CFrame { const CNodeBase* node; size_t next; };
    // An explicit stack, so that checking a long chain does not itself recurse.
    std::vector<CFrame> stack;
    const auto& nodes = m_map.AllNodes();
    for (size_t ordinal = 0; ordinal < nodes.size(); ++ordinal) {
        if (state[ordinal] != EState::Unvisited)
            continue;
        stack.push_back({nodes[ordinal].get(), 0});
        state[ordinal] = EState::Active;
        while (!stack.empty()) {
            CFrame& frame = stack.back();
            const auto& children = (frame.node->*edges)();
            if (frame.next == children.size()) {
                size_t tallest = 0, deepest = 0;
                for (const CNodeBase* child : children) {
                    tallest = std::max(tallest, height[child->_Ordinal()]);
                    deepest = std::max(deepest, depth[child->_Ordinal()]);
                }
                // A chain of 1000 nodes passes; a node at height 1001 fails.
                if (tallest + 1 > MaxReferenceDepth)
                    frame.node->_Fail("starts a chain of more than " + std::to_string(MaxReferenceDepth) + " " + kind + "s");
                deepest += 1 + formulaDepths[frame.node->_Ordinal()];
                if (deepest > MaxRecursionDepth)
                    frame.node->_Fail("starts a chain of " + std::string(kind) + "s and formulas nested more than " +
                                      std::to_string(MaxRecursionDepth) + " levels deep");
                height[frame.node->_Ordinal()] = tallest + 1;
                depth[frame.node->_Ordinal()] = deepest;
                state[frame.node->_Ordinal()] = EState::Done;
                stack.pop_back();
                continue;
            }
            // The position is advanced through the reference before the push below, which may move
            // the frames and leave the reference dangling.
            const CNodeBase* child = children[frame.next++];
            EState& childState = state[child->_Ordinal()];
            if (childState == EState::Active)
                child->_Fail(std::string("is part of a ") + kind + " cycle through '" + std::string(frame.node->Name()) + "'");
            if (childState == EState::Unvisited) {
                childState = EState::Active;
                stack.push_back({child, 0});
            }
        }
    }
}

void CNodeMapBuilder::__MarkFeatures()
{
    CNodeBase* root = m_map.FindNode("Root");
    if (!root)
        return;
    std::vector<CNodeBase*> pending{root};
    while (!pending.empty()) {
        CNodeBase* node = pending.back();
        pending.pop_back();
        // Stops at nodes already marked, so nodes that share children or refer back to each other
        // do not loop.
        if (node->IsFeature())
            continue;
        node->_MarkFeature();
        pending.insert(pending.end(), node->_FeatureChildren().begin(), node->_FeatureChildren().end());
    }
}

} // namespace GenApi

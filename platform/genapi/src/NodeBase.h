#pragma once
#include <GenApi/INodeMap.h>
#include <GenApi/ISelector.h>
#include <GenApi/IValue.h>
#include <GenApi/NodeCallback.h>

#include "CompactVector.h"
#include "XmlReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenApi {

class CNodeMap;
class CNodeBase;
class CBuildContext;
class CRegisterAccess;

// A link by name; the name is a view into the node map's text arena.
struct CNodeLink {
    std::string_view name;
    CNodeBase* node = nullptr;
    bool IsSet() const { return !name.empty() || node; }
};

// Dependency: the owner changes with the child and lists it nowhere.
enum class ELinkRole { Reading, ReadWrite, Writing, Invalidator, Selected, Feature, Error, Dependency };

struct CLinkRef {
    CNodeLink* link;
    ELinkRole role;
    const char* property;
};

// Tells whether an owner's child list already holds a child, at constant
// cost: the builder adds each owner's edges in one go, so a link named many
// times in one node does not make loading quadratic.
class CEdgeFilter {
public:
    enum EList : uint8_t { Reading = 1, Writing = 2, Invalidating = 4 };
    explicit CEdgeFilter(size_t nodes) : m_seen(nodes) {}
    // True the first time the owner takes the child into the list.
    bool First(size_t owner, size_t child, EList list)
    {
        CSeen& seen = m_seen[child];
        if (seen.owner != owner) {
            seen.owner = owner;
            seen.lists = 0;
        }
        if (seen.lists & list)
            return false;
        seen.lists |= list;
        return true;
    }

private:
    struct CSeen {
        size_t owner = SIZE_MAX;
        uint8_t lists = 0;
    };
    std::vector<CSeen> m_seen;
};

// State and rules that every node kind shares: identity, presentation,
// access rules, the dependency graph, selectors, caching and callbacks.
class CNodeBase : public virtual INode, public ISelector {
public:
    CNodeBase(CNodeMap& map, std::string_view name);
    ~CNodeBase() override;

    // INode
    EAccessMode GetAccessMode() const override;
    gcstring GetName(bool fullQualified = false) const override;
    ENameSpace GetNameSpace() const override { return m_nameSpace; }
    EVisibility GetVisibility() const override { return m_visibility; }
    void InvalidateNode() override;
    bool IsCachable() const override { return m_cachingMode != NoCache; }
    ECachingMode GetCachingMode() const override { return m_cachingMode; }
    int64_t GetPollingTime() const override { return m_pollingTime; }
    gcstring GetToolTip() const override { return std::string(m_details ? m_details->toolTip : ""); }
    gcstring GetDescription() const override { return std::string(m_details ? m_details->description : ""); }
    gcstring GetDisplayName() const override
    {
        return std::string(m_details && !m_details->displayName.empty() ? m_details->displayName
                                                                         : _DoDefaultDisplayName());
    }
    gcstring GetDeviceName() const override;
    void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const override;
    CallbackHandleType RegisterCallback(CNodeCallback* callback) override;
    bool DeregisterCallback(CallbackHandleType handle) override;
    INodeMap* GetNodeMap() const override;
    bool IsStreamable() const override { return m_streamable; }
    bool IsFeature() const override { return m_isFeature; }
    gcstring GetEventID() const override { return std::string(m_details ? m_details->eventId : ""); }
    void ImposeAccessMode(EAccessMode mode) override;
    void ImposeVisibility(EVisibility visibility) override;

    // ISelector: any kind may select or be selected.
    bool IsSelector() const override { return !m_selected.empty(); }
    void GetSelectedFeatures(FeatureList_t& features) const override;
    void GetSelectingFeatures(FeatureList_t& features) const override;

    // Unlocked forms for use while the map lock is held.
    EAccessMode _Access() const;
    // What this node allows a node that reads it: RW when it can be read,
    // else NI or NA, without reading it.
    EAccessMode _AccessForReaders() const;

    // Building
    std::string_view Name() const { return m_name; }
    // Keeps a text for the node map's lifetime.
    std::string_view _Keep(std::string_view text) const;
    virtual const char* _KindName() const = 0;
    bool _ParseProperty(const CXmlElement& property, CBuildContext& context);
    void _CollectLinks(std::vector<CLinkRef>& links);
    // Without a filter, the lists are searched.
    void _AddEdge(ELinkRole role, CNodeBase* child, CEdgeFilter* filter = nullptr);
    virtual void _DoFinalize() {}
    // How deep this node's own formulas make a read or write recurse.
    virtual size_t _FormulaDepth() const { return 0; }
    void _SetNameSpace(ENameSpace nameSpace) { m_nameSpace = nameSpace; }
    void _MarkFeature() { m_isFeature = true; }
    size_t _Ordinal() const { return m_ordinal; }
    void _SetOrdinal(size_t ordinal) { m_ordinal = ordinal; }
    using CNodeList = CCompactVector<CNodeBase*>;
    const CNodeList& _ReadingChildren() const { return m_readingChildren; }
    const CNodeList& _WritingChildren() const { return m_writingChildren; }
    const CNodeList& _FeatureChildren() const { return m_featureChildren; }

    // Generic numeric access used by links and formulas; unlocked, with the
    // access and range checks of the public operations.
    virtual int64_t _GetInt(bool verify, bool ignoreCache);
    virtual void _SetInt(int64_t value, bool verify);
    virtual double _GetFloat(bool verify, bool ignoreCache);
    virtual void _SetFloat(double value, bool verify);
    // The nearest integer; refuses what lies outside the 64-bit range.
    int64_t _FloatToInt(double value) const;
    // Throws what _SetInt would throw for the value, without writing.
    virtual void _CheckIntWrite(int64_t) { _CheckWritable(); }
    virtual int64_t _GetIntMin();
    virtual int64_t _GetIntMax();
    virtual int64_t _GetIntInc();
    virtual double _GetFloatMin();
    virtual double _GetFloatMax();

    // Caching and change propagation; register-backed nodes cache bytes.
    virtual CRegisterAccess* _Register() { return nullptr; }
    const CRegisterAccess* _Register() const { return const_cast<CNodeBase*>(this)->_Register(); }
    void _DoInvalidateCache();
    // Drops the cached value and the cached access mode.
    void _DropCaches()
    {
        _DoInvalidateCache();
        m_accessCached = false;
    }
    bool _DoIsCacheValid() const;
    // Called after this node's own value changed: drops the caches of every
    // node that depends on it and fires their callbacks.
    void _SetChanged(bool invalidateSelf = true);
    // A register write of another node hit [address, address+length).
    void _OnRegisterWritten(const CNodeBase* port, int64_t address, int64_t length);
    bool _PollElapsed(int64_t elapsedMs);

    [[noreturn]] void _Fail(const std::string& problem) const;
    std::string _Quoted() const { return std::string(_KindName()) + " '" + std::string(m_name) + "'"; }
    void _CheckReadable() const;
    void _CheckWritable() const;

    // Throws when a node named by <pError> reports that the last write failed.
    void _CheckWriteSucceeded() const;

protected:
    virtual EAccessMode _DoGetBaseAccess() const = 0;
    // Whether the access mode is kept until something it depends on changes.
    virtual bool _DoKeepsAccess() const { return true; }
    // Whether a condition that cannot be read makes the node not available
    // (or not implemented); else such a condition does not count.
    virtual bool _DoHeedsUnreadableConditions() const { return true; }
    virtual std::string_view _DoDefaultDisplayName() const { return m_name; }
    // Kinds with a narrower schema type refuse some of the shared elements.
    virtual bool _DoAllowsElement(std::string_view) const { return true; }
    virtual bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) = 0;
    virtual void _DoCollectLinks(std::vector<CLinkRef>& links) = 0;

    CNodeMap& m_map;

private:
    EAccessMode __Condition(const CNodeLink& link, EAccessMode whenFalse) const;
    static std::vector<const CNodeBase*> __Reached(std::vector<const CNodeBase*> nodes, CNodeList CNodeBase::*edges);
    void __ListFeatures(FeatureList_t& features, const std::vector<const CNodeBase*>& nodes) const;
    EAccessMode __ComputeAccess() const;
    void __FireCallbacks(ECallbackType type);
    const CNodeList& __AllDependents();
    friend class CNodeMap;

    std::string_view m_name;
    // Texts and conditions that many nodes lack, allocated when one is given.
    struct CDetails {
        std::string_view displayName, toolTip, description, eventId;
        CNodeLink pIsImplemented, pIsAvailable, pIsLocked;
    };
    CDetails& __Details();
    std::unique_ptr<CDetails> m_details;
    ENameSpace m_nameSpace = Custom;
    EVisibility m_visibility = Beginner;
    ECachingMode m_cachingMode = WriteThrough;
    int64_t m_pollingTime = -1;
    int64_t m_pollingElapsed = 0;
    bool m_streamable = false;
    bool m_isFeature = false;
    EAccessMode m_imposedAccess = RW;
    CCompactVector<CNodeLink> m_invalidators, m_selected, m_errors;

    CNodeList m_readingChildren, m_writingChildren, m_invalidatingChildren, m_featureChildren;
    CNodeList m_parents, m_dependents, m_selecting;
    CNodeList m_allDependents;
    bool m_allDependentsKnown = false;
    mutable EAccessMode m_cachedAccess = NI;
    mutable bool m_accessCached = false;
    size_t m_ordinal = 0;

    struct CRegisteredCallback {
        CallbackHandleType handle;
        CNodeCallback* callback;
    };
    std::vector<CRegisteredCallback> m_callbacks;
};

EAccessMode CombineAccess(EAccessMode a, EAccessMode b);
const char* AccessModeName(EAccessMode mode);

} // namespace GenApi

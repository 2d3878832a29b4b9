/*
 * Implements the behaviour that node kinds share: reading common properties, joining nodes into a
 * graph, working out access modes and spreading changes. Building parses properties into named
 * links, collects those links and then adds edges, which fill lists on both the owner and the
 * child. At run time the access mode is computed from conditions, base and imposed access, and is
 * cached. A change drops the caches of the node and of all that depend on it, directly or through
 * others, and then tells their callbacks. Public entry points that touch this state take the map
 * lock; the underscore forms mostly expect it to be held.
 */
#include "NodeBase.h"

#include "NodeMap.h"
#include "PropertyParsing.h"
#include "RegisterAccess.h"

#include <GenApi/IValue.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace GenApi {

namespace {

// Handles outlive nothing: the registry lets Deregister find the node of a
// handle and tells when that node is gone.
struct CCallbackRegistry {
    std::mutex mutex;
    std::unordered_map<CallbackHandleType, CNodeBase*> nodes;
    // Handles count up from 1 and are not given out again after a callback is gone, so an old
    // handle finds no entry rather than a newer callback.
    CallbackHandleType next = 1;
};

CCallbackRegistry& Registry()
{
    static CCallbackRegistry registry;
    return registry;
}

bool CanRead(EAccessMode mode) { return mode == RO || mode == RW; }
bool CanWrite(EAccessMode mode) { return mode == WO || mode == RW; }

EAccessMode FromRights(bool read, bool write)
{
    if (read && write) return RW;
    if (read) return RO;
    if (write) return WO;
    return NA;
}

// Calls visit once for every node reachable from the start along the edges, the start excluded.
template <class TVisit>
void VisitReachable(CNodeBase& start, CNodeBase::CNodeList CNodeBase::*edges, TVisit visit)
{
    // The edge list is passed as a member pointer, so one walk serves both dependents and reading
    // children. The start is marked as seen beforehand, which keeps a cycle from leading back to
    // it. A node can wait in the stack twice when two others name it; the test after popping lets
    // just the first through.
    std::vector<CNodeBase*> pending((start.*edges).begin(), (start.*edges).end());
    std::unordered_set<CNodeBase*> seen{&start};
    while (!pending.empty()) {
        CNodeBase* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        visit(*node);
        pending.insert(pending.end(), (node->*edges).begin(), (node->*edges).end());
    }
}

} // namespace

// NI on either side wins; otherwise a right survives only if both modes grant it. RW with RO gives
// RO, while RO with WO shares no right and gives NA.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b)
{
    if (a == NI || b == NI)
        return NI;
    return FromRights(CanRead(a) && CanRead(b), CanWrite(a) && CanWrite(b));
}

const char* AccessModeName(EAccessMode mode)
{
    static const char* const names[] = {"NI", "NA", "WO", "RO", "RW"};
    // The mode is the index, so the names must stay in the order of the enum's values up to RW.
    return mode <= RW ? names[mode] : "undefined";
}

bool Deregister(CallbackHandleType handle)
{
    CNodeBase* node = nullptr;
    {
        // The guard ends with this block because the node's DeregisterCallback locks the same
        // mutex, which is not recursive; calling it with the guard held would deadlock.
        std::lock_guard<std::mutex> guard(Registry().mutex);
        auto found = Registry().nodes.find(handle);
        if (found == Registry().nodes.end())
            return false;
        node = found->second;
    }
    return node->DeregisterCallback(handle);
}

CNodeBase::CNodeBase(CNodeMap& map, std::string_view name) : m_map(map), m_name(map.Keep(name)) {}

std::string_view CNodeBase::_Keep(std::string_view text) const { return m_map.Keep(text); }

CNodeBase::~CNodeBase()
{
    // Registered callbacks belong to the node, which destroys those still listed. A node without
    // callbacks leaves here and does not touch the shared mutex.
    if (m_callbacks.empty())
        return;
    std::lock_guard<std::mutex> guard(Registry().mutex);
    for (const CRegisteredCallback& registered : m_callbacks) {
        Registry().nodes.erase(registered.handle);
        registered.callback->Destroy();
    }
}

CNodeBase::CDetails& CNodeBase::__Details()
{
    if (!m_details)
        m_details = std::make_unique<CDetails>();
    return *m_details;
}

void CNodeBase::_Fail(const std::string& problem) const
{
    throw GenICam::RuntimeException(_Quoted() + ": " + problem);
}

// A condition that cannot be read decides without being read: the node
// is not implemented where the condition is not, and not available where
// it is not readable.
EAccessMode CNodeBase::__Condition(const CNodeLink& link, EAccessMode whenFalse) const
{
    // RW means here that the condition lets the node through, so a condition that was not given
    // never restricts it.
    if (!link.node)
        return RW;
    EAccessMode gate = link.node->_AccessForReaders();
    if (gate != RW)
        return _DoHeedsUnreadableConditions() ? gate : RW;
    // Any non-zero value passes. Zero yields the caller's choice: NI for pIsImplemented, NA for
    // pIsAvailable.
    return link.node->_GetInt(false, false) != 0 ? RW : whenFalse;
}

EAccessMode CNodeBase::GetAccessMode() const
{
    CNodeMap::CLock lock(m_map);
    return _Access();
}

// Cached like values: whatever it depends on invalidates it on change.
EAccessMode CNodeBase::_Access() const
{
    if (m_accessCached)
        return m_cachedAccess;
    EAccessMode mode = __ComputeAccess();
    // A NoCache node, or a kind that declines through _DoKeepsAccess, computes its mode on each
    // call and never sets the flag.
    if (m_cachingMode != NoCache && _DoKeepsAccess()) {
        m_cachedAccess = mode;
        m_accessCached = true;
    }
    return mode;
}

EAccessMode CNodeBase::_AccessForReaders() const
{
    EAccessMode mode = _Access();
    // RO becomes RW and WO becomes NA: a reader cares only about the read right, so callers can
    // compare the result with RW alone.
    return mode == NI ? NI : CanRead(mode) ? RW : NA;
}

EAccessMode CNodeBase::__ComputeAccess() const
{
    // Without details there are no conditions to ask, and only the base and imposed modes count.
    if (!m_details)
        return CombineAccess(_DoGetBaseAccess(), m_imposedAccess);
    EAccessMode gate = __Condition(m_details->pIsImplemented, NI);
    // Availability is asked only after the implementation test passed, so NI takes precedence over
    // NA and the second condition is not read in vain.
    if (gate == RW)
        gate = __Condition(m_details->pIsAvailable, NA);
    if (gate != RW)
        return gate;
    EAccessMode mode = CombineAccess(_DoGetBaseAccess(), m_imposedAccess);
    if (!m_details->pIsLocked.node)
        return mode;
    gate = m_details->pIsLocked.node->_AccessForReaders();
    if (gate != RW)
        return _DoHeedsUnreadableConditions() ? gate : mode;
    // A lock takes away just the write right: RW becomes RO and WO becomes NA. A mode without that
    // right has nothing to lose, so the lock's value is not read for it.
    if (CanWrite(mode) && m_details->pIsLocked.node->_GetInt(false, false) != 0)
        mode = FromRights(CanRead(mode), false);
    return mode;
}

void CNodeBase::_CheckReadable() const
{
    EAccessMode mode = _Access();
    if (!CanRead(mode))
        throw GenICam::AccessException(_Quoted() + " is not readable (access mode " + AccessModeName(mode) + ")");
}

void CNodeBase::_CheckWritable() const
{
    EAccessMode mode = _Access();
    if (!CanWrite(mode))
        throw GenICam::AccessException(_Quoted() + " is not writable (access mode " + AccessModeName(mode) + ")");
}

gcstring CNodeBase::GetName(bool fullQualified) const
{
    if (!fullQualified)
        return std::string(m_name);
    // Every name space but Standard gets the second prefix; a standard node named Gain gives
    // Std::Gain.
    return std::string(m_nameSpace == Standard ? "Std::" : "Cust::") + std::string(m_name);
}

gcstring CNodeBase::GetDeviceName() const { return m_map.GetDeviceName(); }

INodeMap* CNodeBase::GetNodeMap() const { return &m_map; }

void CNodeBase::ImposeAccessMode(EAccessMode mode)
{
    CNodeMap::CLock lock(m_map);
    // Combining with the earlier imposed mode means that repeated calls can only narrow access:
    // after RO, imposing RW leaves RO and imposing WO leaves NA. The change is announced because
    // this node and its dependents may hold cached modes.
    m_imposedAccess = CombineAccess(m_imposedAccess, mode);
    _SetChanged();
}

void CNodeBase::ImposeVisibility(EVisibility visibility)
{
    CNodeMap::CLock lock(m_map);
    // Visibility moves only towards Invisible. A lower or equal level, or a value beyond
    // Invisible, is ignored without an error.
    if (visibility > m_visibility && visibility <= Invisible)
        m_visibility = visibility;
}

void CNodeBase::GetChildren(NodeList_t& children, ELinkType linkType) const
{
    CNodeMap::CLock lock(m_map);
    // Stays null for a link type not handled below, and the caller then gets an empty list rather
    // than its old contents.
    const CNodeList* source = nullptr;
    switch (linkType) {
    case ctParentNodes: source = &m_parents; break;
    case ctReadingChildren: source = &m_readingChildren; break;
    case ctWritingChildren: source = &m_writingChildren; break;
    case ctInvalidatingChildren: source = &m_invalidatingChildren; break;
    case ctDependingNodes: source = &m_dependents; break;
    }
    children.clear();
    if (source)
        children.assign(source->begin(), source->end());
}

// ---- building ------------------------------------------------------------

bool CNodeBase::_ParseProperty(const CXmlElement& p, CBuildContext& context)
{
    // A refused element returns false before anything is stored, and a name not known here goes to
    // the node kind. Visibility and Cachable cast the position of the keyword to the enum, so
    // those keyword lists must keep the enum's order. A repeated single-valued element overwrites
    // the earlier one, while pInvalidator, pSelected and pError add up.
    const std::string_view name = p.name;
    if (!_DoAllowsElement(name)) return false;
    if (name == "ToolTip") __Details().toolTip = _Keep(ReadText(p));
    else if (name == "Description") __Details().description = _Keep(ReadText(p));
    else if (name == "DisplayName") __Details().displayName = _Keep(ReadText(p));
    else if (name == "Visibility")
        m_visibility = static_cast<EVisibility>(ReadKeyword(*this, p, {"Beginner", "Expert", "Guru", "Invisible"}));
    else if (name == "EventID") __Details().eventId = _Keep(ReadText(p));
    else if (name == "ImposedAccessMode") m_imposedAccess = ReadAccessMode(*this, p);
    else if (name == "pIsImplemented") __Details().pIsImplemented = ReadLink(*this, p);
    else if (name == "pIsAvailable") __Details().pIsAvailable = ReadLink(*this, p);
    else if (name == "pIsLocked") __Details().pIsLocked = ReadLink(*this, p);
    else if (name == "pInvalidator") m_invalidators.push_back(ReadLink(*this, p));
    else if (name == "pSelected") m_selected.push_back(ReadLink(*this, p));
    else if (name == "pError") m_errors.push_back(ReadLink(*this, p));
    else if (name == "PollingTime") m_pollingTime = ReadInt(*this, p);
    else if (name == "Streamable") m_streamable = ReadKeyword(*this, p, {"No", "Yes"}) == 1;
    else if (name == "Cachable")
        m_cachingMode = static_cast<ECachingMode>(ReadKeyword(*this, p, {"NoCache", "WriteThrough", "WriteAround"}));
    // Documentation and tooling hints that carry no behaviour here.
    else if (name == "Extension" || name == "DocuURL" || name == "IsDeprecated" ||
             name == "pAlias" || name == "pCastAlias" || name == "pBlockPolling")
        return true;
    else
        return _DoParseProperty(p, context);
    return true;
}

void CNodeBase::_CollectLinks(std::vector<CLinkRef>& links)
{
    // The collected entries point at the links inside this node, so that a resolved target can be
    // written in place. The link lists must not grow while such entries are in use.
    if (m_details) {
        if (m_details->pIsImplemented.IsSet()) links.push_back({&m_details->pIsImplemented, ELinkRole::Reading, "pIsImplemented"});
        if (m_details->pIsAvailable.IsSet()) links.push_back({&m_details->pIsAvailable, ELinkRole::Reading, "pIsAvailable"});
        if (m_details->pIsLocked.IsSet()) links.push_back({&m_details->pIsLocked, ELinkRole::Reading, "pIsLocked"});
    }
    for (CNodeLink& link : m_invalidators) links.push_back({&link, ELinkRole::Invalidator, "pInvalidator"});
    for (CNodeLink& link : m_selected) links.push_back({&link, ELinkRole::Selected, "pSelected"});
    for (CNodeLink& link : m_errors) links.push_back({&link, ELinkRole::Error, "pError"});
    _DoCollectLinks(links);
}

// Duplicates are looked for in this node's own short lists only: a port can
// have thousands of parents.
void CNodeBase::_AddEdge(ELinkRole role, CNodeBase* child, CEdgeFilter* filter)
{
    // Asking the filter also records the child, so each edge may ask it once per list; a second
    // question would answer false. It works on ordinals, which must be set and lie within the size
    // the filter was made with. The plain search records nothing.
    auto isNew = [this, child, filter](const CNodeList& list, CEdgeFilter::EList which) {
        if (filter)
            return filter->First(m_ordinal, child->m_ordinal, which);
        return std::find(list.begin(), list.end(), child) == list.end();
    };
    switch (role) {
    case ELinkRole::Writing:
    case ELinkRole::ReadWrite:
        // A child that is only written gets no back edge, so its changes do not make this node
        // stale. ReadWrite falls through to the reading case as well, where the dependency is
        // added.
        if (isNew(m_writingChildren, CEdgeFilter::Writing))
            m_writingChildren.push_back(child);
        if (role == ELinkRole::Writing)
            break;
        [[fallthrough]];
    case ELinkRole::Reading:
        if (!isNew(m_readingChildren, CEdgeFilter::Reading))
            break;
        // The edge is stored in both directions: the child list serves reading and cache checks,
        // the parents serve the search for selected features, and the dependents carry
        // invalidation. A duplicate has left above, so none of the three lists gets it twice.
        m_readingChildren.push_back(child);
        child->m_parents.push_back(this);
        child->m_dependents.push_back(this);
        break;
    case ELinkRole::Invalidator:
        // Listed invalidators make this node stale when they change.
        if (!isNew(m_invalidatingChildren, CEdgeFilter::Invalidating))
            break;
        m_invalidatingChildren.push_back(child);
        child->m_dependents.push_back(this);
        break;
    case ELinkRole::Selected:
        // Only the way back is stored, since m_selected already holds the forward link.
        child->m_selecting.push_back(this);
        break;
    case ELinkRole::Feature:
        m_featureChildren.push_back(child);
        break;
    case ELinkRole::Error:
        // Read after a write only: no dependency.
        break;
    case ELinkRole::Dependency:
        child->m_dependents.push_back(this);
        break;
    }
}

// The given nodes, then every node reached from them along the edges, each
// once, nearest first.
std::vector<const CNodeBase*> CNodeBase::__Reached(std::vector<const CNodeBase*> nodes, CNodeList CNodeBase::*edges)
{
    std::unordered_set<const CNodeBase*> seen;
    size_t kept = 0;
    // Duplicates are squeezed out in place: A, B, A becomes A, B. The write position never passes
    // the read position, so no unread entry is overwritten.
    for (const CNodeBase* node : nodes)
        if (seen.insert(node).second)
            nodes[kept++] = node;
    nodes.resize(kept);
    // The vector is its own queue: nodes found are appended and reached later by the same loop. It
    // goes by index because push_back may move the elements and would invalidate iterators.
    for (size_t next = 0; next < nodes.size(); ++next)
        for (const CNodeBase* reached : nodes[next]->*edges)
            if (seen.insert(reached).second)
                nodes.push_back(reached);
    return nodes;
}

// Named values only: a register's own address formula stays inside it.
void CNodeBase::__ListFeatures(FeatureList_t& features, const std::vector<const CNodeBase*>& nodes) const
{
    features.clear();
    for (const CNodeBase* node : nodes)
        if (node != this && m_map.FindNode(node->Name()) == node)
            if (auto* value = dynamic_cast<IValue*>(const_cast<CNodeBase*>(node)))
                features.push_back(value);
}

// A selector selects its own pSelected and the nodes that read one of them,
// directly or through others (formulas, addresses, converters); what a
// selected selector selects in turn is not its own.
void CNodeBase::GetSelectedFeatures(FeatureList_t& features) const
{
    // The links must be resolved by now, as the walk follows each node pointer without a null
    // test.
    std::vector<const CNodeBase*> selected;
    for (const CNodeLink& link : m_selected)
        selected.push_back(link.node);
    __ListFeatures(features, __Reached(std::move(selected), &CNodeBase::m_parents));
}

// The inverse: the selectors that name this node or a node it reads.
void CNodeBase::GetSelectingFeatures(FeatureList_t& features) const
{
    // Starting from this node itself also finds selectors that name it directly. One selector may
    // name several of the nodes read, hence the set.
    std::vector<const CNodeBase*> selectors;
    std::unordered_set<const CNodeBase*> seen;
    for (const CNodeBase* read : __Reached({this}, &CNodeBase::m_readingChildren))
        for (const CNodeBase* selector : read->m_selecting)
            if (seen.insert(selector).second)
                selectors.push_back(selector);
    __ListFeatures(features, selectors);
}

// The device tells through the error node what the write itself did not
// report; it is read anew, as the write has just changed it.
void CNodeBase::_CheckWriteSucceeded() const
{
    for (const CNodeLink& link : m_errors) {
        // The second argument bypasses the cache. The first error node with a non-zero value ends
        // the check, and later ones are not read.
        int64_t error = link.node->_GetInt(false, true);
        if (error != 0)
            throw GenICam::RuntimeException(_Quoted() + ": the write failed, '" + std::string(link.node->Name()) +
                                            "' reports error " + std::to_string(error));
    }
}

// ---- numbers -------------------------------------------------------------

int64_t CNodeBase::_GetInt(bool, bool) { _Fail("has no integer value"); }
void CNodeBase::_SetInt(int64_t, bool) { _Fail("has no integer value"); }
// A kind that supplies only integers gets floating-point access through this pair. Beyond 2^53 a
// double cannot hold every integer: 9007199254740993 reads as 9007199254740992.
double CNodeBase::_GetFloat(bool verify, bool ignoreCache) { return static_cast<double>(_GetInt(verify, ignoreCache)); }
void CNodeBase::_SetFloat(double value, bool verify) { _SetInt(_FloatToInt(value), verify); }
// Every double of the 64-bit range converts, its lowest value included.
int64_t CNodeBase::_FloatToInt(double value) const
{
    // The condition is negated as a whole so that NaN, which fails every comparison, is refused
    // too. The upper bound is exclusive because 2^63 is a double but not an int64_t, whereas -2^63
    // is both.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + FormatFloat(value) + " does not fit an integer");
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(value);
}
int64_t CNodeBase::_GetIntMin() { return std::numeric_limits<int64_t>::min(); }
int64_t CNodeBase::_GetIntMax() { return std::numeric_limits<int64_t>::max(); }
int64_t CNodeBase::_GetIntInc() { return 1; }
double CNodeBase::_GetFloatMin() { return static_cast<double>(_GetIntMin()); }
double CNodeBase::_GetFloatMax() { return static_cast<double>(_GetIntMax()); }

// ---- caching and callbacks -------------------------------------------------

void CNodeBase::_DoInvalidateCache()
{
    if (CRegisterAccess* access = _Register())
        access->Invalidate();
}

bool CNodeBase::_DoIsCacheValid() const
{
    // A register answers for its own bytes. Any other node is valid only if everything it reads
    // is, so one without reading children counts as valid.
    if (const CRegisterAccess* access = _Register())
        return access->IsCacheValid();
    for (const CNodeBase* child : m_readingChildren)
        if (!child->_DoIsCacheValid())
            return false;
    return true;
}

const CNodeBase::CNodeList& CNodeBase::__AllDependents()
{
    // The list is built at the first change and then kept. An edge added later would be missed, so
    // the graph has to be complete before any node changes.
    if (m_allDependentsKnown)
        return m_allDependents;
    VisitReachable(*this, &CNodeBase::m_dependents, [this](CNodeBase& node) { m_allDependents.push_back(&node); });
    m_allDependentsKnown = true;
    return m_allDependents;
}

void CNodeBase::_SetChanged(bool invalidateSelf)
{
    // Callers such as InvalidateNode already hold the map lock, so it has to be re-entrant.
    CNodeMap::CLock lock(m_map);
    m_map.NewEpoch();
    // Passing false keeps this node's own cached value, while its access mode and the caches of
    // its dependents are still dropped.
    if (invalidateSelf)
        _DoInvalidateCache();
    m_accessCached = false;
    const CNodeList& dependents = __AllDependents();
    // All caches are dropped before the first callback runs; otherwise a callback could read a
    // dependent that still holds its old value.
    for (CNodeBase* node : dependents)
        node->_DropCaches();
    __FireCallbacks(cbPostInsideLock);
    for (CNodeBase* node : dependents)
        node->__FireCallbacks(cbPostInsideLock);
    // These callbacks are only queued here, since the lock is still held.
    m_map.QueueOutsideLockCallback(this);
    for (CNodeBase* node : dependents)
        m_map.QueueOutsideLockCallback(node);
}

// An explicit or polled invalidation must reach the device again, so the
// caches this node reads through are dropped too.
void CNodeBase::InvalidateNode()
{
    CNodeMap::CLock lock(m_map);
    // The walk leaves out this node itself, which _SetChanged takes care of together with the
    // dependents.
    VisitReachable(*this, &CNodeBase::m_readingChildren, [](CNodeBase& node) { node._DropCaches(); });
    _SetChanged();
}

void CNodeBase::_OnRegisterWritten(const CNodeBase* port, int64_t address, int64_t length)
{
    // A node without a register ignores the write; it hears of it as a dependent of a register
    // that was hit.
    const CRegisterAccess* access = _Register();
    if (access && access->Overlaps(port, address, length))
        _SetChanged();
}

bool CNodeBase::_PollElapsed(int64_t elapsedMs)
{
    // The default of -1 thus means that the node is not polled.
    if (m_pollingTime <= 0)
        return false;
    m_pollingElapsed += elapsedMs;
    if (m_pollingElapsed < m_pollingTime)
        return false;
    // The surplus is dropped, not carried over. With a polling time of 1000 and steps of 300, the
    // fourth step reaches 1200, fires, and counting starts again from 0.
    m_pollingElapsed = 0;
    return true;
}

void CNodeBase::__FireCallbacks(ECallbackType type)
{
    if (m_callbacks.empty())
        return;
    // A callback may deregister itself or others: look each one up anew.
    std::vector<CallbackHandleType> handles;
    for (const CRegisteredCallback& registered : m_callbacks)
        if (registered.callback->GetCallbackType() == type)
            handles.push_back(registered.handle);
    for (CallbackHandleType handle : handles)
        for (const CRegisteredCallback& registered : m_callbacks)
            if (registered.handle == handle) {
                (*registered.callback)(type);
                // The callback may have changed m_callbacks, so the loop must end here without
                // touching its iterator again.
                break;
            }
}

CallbackHandleType CNodeBase::RegisterCallback(CNodeCallback* callback)
{
    if (!callback)
        throw GenICam::InvalidArgumentException(_Quoted() + ": null callback");
    // The map lock comes before the registry mutex, the same order as in DeregisterCallback;
    // reversing one of them could deadlock two threads. From here on the node owns the callback
    // and destroys it on deregistration or in its destructor.
    CNodeMap::CLock lock(m_map);
    std::lock_guard<std::mutex> guard(Registry().mutex);
    CallbackHandleType handle = Registry().next++;
    Registry().nodes[handle] = this;
    m_callbacks.push_back({handle, callback});
    return handle;
}

bool CNodeBase::DeregisterCallback(CallbackHandleType handle)
{
    CNodeMap::CLock lock(m_map);
    auto found = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                              [handle](const CRegisteredCallback& registered) { return registered.handle == handle; });
    // A handle that belongs to another node is not found here and changes nothing.
    if (found == m_callbacks.end())
        return false;
    CNodeCallback* callback = found->callback;
    m_callbacks.erase(found);
    {
        std::lock_guard<std::mutex> guard(Registry().mutex);
        Registry().nodes.erase(handle);
    }
    // Destroyed last, when neither the node nor the registry refers to it any more and the
    // registry mutex is free again.
    callback->Destroy();
    return true;
}

} // namespace GenApi

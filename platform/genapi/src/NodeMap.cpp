/*
 * Holds the nodes of one device and serialises work on them with a single lock. A thread's
 * outermost CLock takes the mutex and starts a new epoch, which makes values remembered in the
 * previous one stale; nested holds only count depth. Nodes with callbacks meant for outside the
 * lock are queued during the hold, and the last release hands that queue on once the mutex is
 * free. The index and the named list point at nodes that the owning list keeps alive.
 */
#include "NodeMap.h"

#include "PortNode.h"

namespace GenApi {

CNodeMap::CNodeMap(std::string deviceName) : m_deviceName(std::move(deviceName)) {}

CNodeMap::~CNodeMap() = default;

CNodeMap::CLock::CLock(const CNodeMap& map) : m_map(const_cast<CNodeMap&>(map))
{
    const std::thread::id self = std::this_thread::get_id();
    // Relaxed order is enough: a thread can find its own id here only if it stored it itself and
    // still holds the mutex. Any other value leads to the mutex, which also guards the depth and
    // the epoch.
    if (m_map.m_owner.load(std::memory_order_relaxed) != self) {
        m_map.m_mutex.lock();
        m_map.m_owner.store(self, std::memory_order_relaxed);
        ++m_map.m_epoch;
    }
    ++m_map.m_lockDepth;
}

CNodeMap::CLock::~CLock()
{
    if (--m_map.m_lockDepth > 0)
        return;
    std::vector<CNodeBase*> pending;
    pending.swap(m_map.m_outsideLockPending);
    // Cleared before the unlock; done afterwards, it could wipe the id that the next holder has
    // just stored.
    m_map.m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_map.m_mutex.unlock();
    if (!pending.empty())
        m_map.__RunOutsideLockCallbacks(std::move(pending));
}

void CNodeMap::QueueOutsideLockCallback(CNodeBase* node)
{
    for (const auto& registered : node->m_callbacks)
        if (registered.callback->GetCallbackType() == cbPostOutsideLock) {
            m_outsideLockPending.push_back(node);
            return;
        }
}

void CNodeMap::__RunOutsideLockCallbacks(std::vector<CNodeBase*> nodes)
{
    for (CNodeBase* node : nodes) {
        std::vector<CallbackHandleType> handles;
        {
            CLock lock(*this);
            for (const auto& registered : node->m_callbacks)
                if (registered.callback->GetCallbackType() == cbPostOutsideLock)
                    handles.push_back(registered.handle);
        }
        for (CallbackHandleType handle : handles) {
            // Looked up again by handle just before the call, so a callback deregistered by an
            // earlier one is skipped.
            CNodeCallback* callback = nullptr;
            {
                CLock lock(*this);
                for (const auto& registered : node->m_callbacks)
                    if (registered.handle == handle)
                        callback = registered.callback;
            }
            // Runs without the lock; deregistering another node's callback
            // concurrently with its call is the caller's business.
            if (callback)
                (*callback)(cbPostOutsideLock);
        }
    }
}

CNodeBase* CNodeMap::AddNode(std::unique_ptr<CNodeBase> node, bool named)
{
    CNodeBase* raw = node.get();
    // The ordinal is the node's index in m_owned, so it must be taken before the push. The builder
    // indexes its per-node tables by it.
    raw->_SetOrdinal(m_owned.size());
    if (named) {
        if (!m_index.Insert(raw->Name(), raw))
            raw->_Fail("is defined twice");
        m_named.push_back(raw);
    }
    m_owned.push_back(std::move(node));
    return raw;
}

CNodeBase* CNodeMap::FindNode(std::string_view name) const
{
    return m_index.Find(name);
}

void CNodeMap::GetNodes(NodeList_t& nodes) const
{
    nodes.assign(m_named.begin(), m_named.end());
}

INode* CNodeMap::GetNode(const gcstring& name) const
{
    return FindNode(name.str());
}

// Every value may have changed: whoever follows a node is told.
void CNodeMap::InvalidateNodes() const
{
    CLock lock(*this);
    ++m_epoch;
    // All caches go before the first callback fires, so a callback that reads another node cannot
    // meet a value cached before the change.
    for (const auto& node : m_owned)
        node->_DropCaches();
    auto& self = const_cast<CNodeMap&>(*this);
    for (const auto& node : m_owned) {
        node->__FireCallbacks(cbPostInsideLock);
        self.QueueOutsideLockCallback(node.get());
    }
}

bool CNodeMap::Connect(IPort* port, const gcstring& portName) const
{
    CLock lock(*this);
    auto* portNode = dynamic_cast<CPortNode*>(FindNode(portName.str()));
    if (!portNode || !port)
        return false;
    portNode->SetClientPort(port);
    return true;
}

bool CNodeMap::Connect(IPort* port) const { return Connect(port, "Device"); }

void CNodeMap::Poll(int64_t elapsedTimeMs)
{
    CLock lock(*this);
    for (CNodeBase* node : m_polledNodes)
        if (node->_PollElapsed(elapsedTimeMs))
            node->InvalidateNode();
}

void CNodeMap::NotifyRegisterWritten(const CNodeBase* writer, const CNodeBase* port, int64_t address, int64_t length)
{
    for (CNodeBase* node : m_registerNodes)
        if (node != writer)
            node->_OnRegisterWritten(port, address, length);
}

} // namespace GenApi

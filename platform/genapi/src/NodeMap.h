#pragma once
#include "NameIndex.h"
#include "NodeBase.h"
#include "TextArena.h"

#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace GenApi {

class CPortNode;

// The node map: owns the nodes, indexes them by name and serialises every
// node operation with one re-entrant lock.
class CNodeMap : public INodeMap {
public:
    explicit CNodeMap(std::string deviceName);
    ~CNodeMap() override;

    void GetNodes(NodeList_t& nodes) const override;
    INode* GetNode(const gcstring& name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* port, const gcstring& portName) const override;
    bool Connect(IPort* port) const override;
    gcstring GetDeviceName() override { return m_deviceName; }
    void Poll(int64_t elapsedTimeMs) override;
    uint64_t GetNumNodes() const override { return m_named.size(); }

    // Building
    CNodeBase* AddNode(std::unique_ptr<CNodeBase> node, bool named);
    CNodeBase* FindNode(std::string_view name) const;
    std::string_view Keep(std::string_view text) { return m_texts.Keep(text); }
    const std::vector<std::unique_ptr<CNodeBase>>& AllNodes() const { return m_owned; }
    void AddRegisterNode(CNodeBase* node) { m_registerNodes.push_back(node); }
    void AddPolledNode(CNodeBase* node) { m_polledNodes.push_back(node); }

    // Tells every register node but the writer about a register write.
    void NotifyRegisterWritten(const CNodeBase* writer, const CNodeBase* port, int64_t address, int64_t length);
    void QueueOutsideLockCallback(CNodeBase* node);

    // Counts top-level operations and changes: a value remembered within
    // one epoch is still the value, so a formula reads each input once.
    uint64_t Epoch() const { return m_epoch; }
    void NewEpoch() { ++m_epoch; }

    // Scoped hold of the map lock; callbacks of type cbPostOutsideLock run
    // when the outermost hold ends.
    class CLock {
    public:
        explicit CLock(const CNodeMap& map);
        ~CLock();
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        CNodeMap& m_map;
    };

private:
    void __RunOutsideLockCallbacks(std::vector<CNodeBase*> nodes);

    std::string m_deviceName;
    CTextArena m_texts;  // before the nodes, which view into it
    std::vector<std::unique_ptr<CNodeBase>> m_owned;
    std::vector<CNodeBase*> m_named;
    CNameIndex m_index;
    std::vector<CNodeBase*> m_registerNodes;
    std::vector<CNodeBase*> m_polledNodes;

    // Re-entrant by owner check: a nested hold on the owning thread costs
    // no atomic operation, which keeps cached reads cheap.
    mutable std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_lockDepth = 0;
    mutable uint64_t m_epoch = 1;
    std::vector<CNodeBase*> m_outsideLockPending;
};

} // namespace GenApi

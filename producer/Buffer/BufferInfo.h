// The buffer module behind a BUFFER_HANDLE: the memory of one announced buffer, its state
// marks, and the transfer nodes through which one image travels into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Buffer/BufferModule.h"
#include "StreamRecords.h"
#include "Transfer/RingDeque.h"
#include "Transfer/TransferLayout.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"

namespace GenICam {
namespace USB {
class CBulkEndpoint;
}

namespace Client {

class CTransferNode;
class CTransferLocalBufferNode;

using TRANSFER_QUEUE = CRingDeque<std::shared_ptr<CTransferNode>>;

// What the buffer queries answer from, taken in one piece.
struct BUFFER_STATE {
    const uint8_t* base;
    uint64_t size;
    void* userPointer;
    bool newData;
    bool queued;
    bool acquiring;
    bool imagePresent;
    bool imagePresentValid;
    uint64_t deliveredSize;
    uint64_t expectedSize;
    CStreamRecords records;
};

class CBufferInfo : public CBufferModule {
public:
    CBufferInfo(const std::shared_ptr<USB::CBulkEndpoint>& endpoint, const LEADER_TRAILER_LAYOUT& layout);
    ~CBufferInfo() override;

    virtual void ReadReg(uint64_t address, uint32_t* pValue);
    virtual void WriteReg(uint64_t address, uint32_t value);
    virtual void GetBufferInfo(BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    virtual void AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate);
    virtual void AllocAndAnnounceBuffer(size_t iSize, void* pPrivate);
    virtual void RevokeBuffer(void** ppBuffer, void** ppPrivate);
    // Completes the node list once the leader has arrived. `nodeEnded` runs as each request ends,
    // so that the stream sends the next ones within the window it has at that moment.
    virtual void FinishTransferNode(const std::function<void()>& nodeEnded);

    void GetBufferChunkData(SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
    // The queries over a state snapshot; the buffer module answers through them.
    static void GetBufferInfo(const BUFFER_STATE& state, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                              void* pBuffer, size_t* piSize);
    static void GetBufferChunkData(const BUFFER_STATE& state, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);

    void SplitTransferNode(const PAYLOAD_TRANSFER_LAYOUT& layout);
    void ClearTransferNodes();
    const std::vector<std::shared_ptr<CTransferNode>>& GetTransferNodes() const { return m_nodes; }
    HANDLE GetTransferEvent() const;
    void ResetMagicKeys();

    bool IsSameBuffer(const void* pBuffer) const { return pBuffer == m_memory; }
    bool IsQueued() const { return m_queued; }
    void SetQueued(bool queued) { m_queued = queued; }
    bool IsNewData() const { return m_newData; }
    void SetNewData(bool newData) { m_newData = newData; }
    bool IsInOutputQueue() const { return m_inOutputQueue; }
    void SetInOutputQueue(bool inOutputQueue) { m_inOutputQueue = inOutputQueue; }
    bool IsAcquiring() const { return m_acquiring; }
    void SetAcquiring(bool acquiring) { m_acquiring = acquiring; }
    bool IsImagePresent() const { return m_imagePresent; }
    void SetImagePresent(bool present);
    void* GetUserPointer() const { return m_userPointer; }
    uint64_t GetSize() const { return m_size; }

    bool IsIncomplete() const;
    bool IsLeaderValid() const { return __Records().IsLeaderValid(); }
    bool IsMagicKeyMatched() const { return __Records().IsMagicKeyMatched(); }
    bool HasLeader() const { return __Records().HasLeader(); }
    uint64_t GetFrameID() const { return __Records().BlockID(); }
    bool IsDataSkip() const { return __Records().IsDataSkip(m_expectedSize); }
    bool IsDataOverRun() const { return __Records().IsDataOverRun(m_deliveredSize, m_expectedSize); }

private:
    // What a state's answers rest on, worked out once for all of its commands.
    struct BUFFER_FACTS {
        bool valid;   // the leader and trailer agree
        bool leader;  // the leader arrived whole
        bool image;   // ... and announces an image
        // ... and of an image, or of a payload type unknown here, whose leader's common part
        // still gives the block ID
        bool frameID;
    };
    static BUFFER_FACTS __Facts(const CStreamRecords& records);
    static void __Answer(const BUFFER_STATE& state, const BUFFER_FACTS& facts, BUFFER_INFO_CMD iInfoCmd,
                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    static ZV_BUFFER_RECORD __Record(const BUFFER_STATE& state, const BUFFER_FACTS& facts);
    CStreamRecords __Records() const;
    BUFFER_STATE __State(bool withRecords) const;
    static bool __ReadsRecords(BUFFER_INFO_CMD iInfoCmd);

    uint8_t* m_memory = nullptr;
    uint64_t m_size = 0;
    std::atomic<uint64_t> m_deliveredSize{0};
    std::atomic<uint64_t> m_expectedSize{0};
    void* m_userPointer = nullptr;
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_newData{false};
    std::atomic<bool> m_inOutputQueue{false};
    bool m_allocated = false;
    std::atomic<bool> m_acquiring{false};
    std::atomic<bool> m_imagePresent{false};
    std::atomic<bool> m_imagePresentValid{false};
    std::vector<std::shared_ptr<CTransferNode>> m_nodes;
    std::shared_ptr<CTransferLocalBufferNode> m_leaderNode;
    std::shared_ptr<CTransferLocalBufferNode> m_trailerNode;
    std::shared_ptr<USB::CBulkEndpoint> m_endpoint;
};

}  // namespace Client
}  // namespace GenICam

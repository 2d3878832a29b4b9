// One opened stream channel: the socket that holds the host port, the receive thread, the
// block assembler and the statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "BlockAssembler.h"
#include "PacketRing.h"

namespace ZvGvFilter {

class CStreamChannel : private IAssemblerSink {
public:
    // Throws nothing: Valid() tells whether the host port's socket was found.
    explicit CStreamChannel(const OPEN_SC_RECORD& record);
    ~CStreamChannel() override;
    CStreamChannel(const CStreamChannel&) = delete;
    CStreamChannel& operator=(const CStreamChannel&) = delete;

    bool Valid() const { return m_socket >= 0; }
    bool Start();
    void Stop();
    void SetParam(uint32_t id, uint32_t value);
    // False when the buffer is attached already or the channel is closed.
    bool AttachIfFree(DRIVER_BUFFER& buffer, uint8_t* memory, uint32_t size, OVERLAPPED* overlapped);
    bool IsAttached(const DRIVER_BUFFER& buffer);
    void DetachAll();
    // Stops, gives every buffer back and takes no more.
    void Close();
    void ReadRecord(const DRIVER_BUFFER& buffer, BUFFER_INFO_RECORD& record);
    void ReadStatistics(STATISTIC_RECORD& record);

private:
    void Deliver(DRIVER_BUFFER& buffer) override;
    void AskResend(uint16_t blockId, uint32_t first, uint32_t last) override;
    void __EnlargeReceiveBuffer();
    void __ReadQueueBytes();
    void __WatchQueueDrops(uint64_t nowMs);
    bool __QueueDrops(uint32_t& drops) const;
    // The lock for callers other than the receive thread, which lets them in between two batches.
    std::unique_lock<std::mutex> __CallerLock();
    void __LetCallersIn();
    // What one drain of the socket read, and whether it stopped with more waiting.
    struct DRAINED {
        size_t Datagrams = 0;
        uint64_t Bytes = 0;
        bool More = false;
        uint32_t BeforeTrailer = 0;  // packets of the open block still to come, when known
        bool BlockOpen = false;      // after the drain's time-outs
        bool AwaitsLate = false;     // a block whose trailer is in waits for resent packets
    };
    void __Run();
    void __CompleteFinished();
    bool __Wait(int64_t pauseNs, bool untimed);
    int64_t __PauseNs(const DRAINED& drained) const;
    void __TrackPace(const DRAINED& drained, int64_t waitedNs);
    // Whether the time-outs are looked at after the drain.
    bool __TickDue(const DRAINED& drained, uint64_t nowMs);
    void __OpenRing(uint32_t packetSize);
    void __UseRing(std::unique_ptr<CPacketRing> ring);
    void __RemakeRing(uint32_t packetSize, DRAINED& drained);
    bool __TakeRemadeRing();
    DRAINED __ReceiveBatches(uint64_t nowMs, bool socketReady);
    void __Drain(size_t (CStreamChannel::*batch)(uint64_t, uint64_t&), uint64_t nowMs, DRAINED& drained);
    void __DrainAll(size_t (CStreamChannel::*batch)(uint64_t, uint64_t&), DRAINED& drained);
    size_t __ReceiveBatch(uint64_t nowMs, uint64_t& bytes);
    size_t __ReceiveRingBatch(uint64_t nowMs, uint64_t& bytes);

    OPEN_SC_RECORD m_record;
    int m_socket = -1;  // a duplicate of the stream's own socket
    int m_wake = -1;    // eventfd that ends the thread's wait
    int m_queueBytes = 0;  // the socket's receive queue, as the kernel counts it
    uint32_t m_queueDrops = 0;  // datagrams it dropped so far; the receive thread's
    std::mutex m_lock;  // assembler, buffers' records, statistics
    std::atomic<int> m_callers{0};  // callers waiting for m_lock
    alignas(uint64_t) STATISTIC_RECORD m_statistics{};  // the record is packed; its counters are read as words
    CHANNEL_SETTINGS m_settings;
    CBlockAssembler m_assembler;
    std::unique_ptr<CPacketRing> m_ring;  // open while acquiring, where the process may; never null
    uint32_t m_outgrownBy = 0;  // packet size of a datagram the ring's frames cut, 0: none
    // A larger ring being made while the socket takes the stream; the receive thread's.
    std::future<std::unique_ptr<CPacketRing>> m_remade;
    // The fastest pace of the camera's packets lately, 0 before the first; the receive thread's.
    struct PACE {
        double PacketNs = 0;
        double PacketBytes = 0;
    } m_pace;
    // Attach requests the receive thread finished under the lock, completed once it lets go of it.
    std::vector<std::pair<OVERLAPPED*, uint32_t>> m_finished;
    uint64_t m_behindSinceMs = 0;  // when drains began to stop at their limit, 0: the last read all; the receive thread's
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    uint16_t m_requestId = 0;
    bool m_closed = false;
};

}  // namespace ZvGvFilter

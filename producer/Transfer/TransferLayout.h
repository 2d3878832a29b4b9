// How one payload is cut into bulk transfers, read from and written to the camera's
// streaming registers (SIRM).
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

class IPort;

struct PAYLOAD_TRANSFER_LAYOUT {
    uint32_t TransferSize;
    uint32_t TransferCount;
    uint32_t FinalTransfer1Size;
    uint32_t FinalTransfer2Size;
    uint64_t PayloadSize;
    uint32_t FinalTransfer1DataSize;
    uint32_t FinalTransfer2DataSize;
};

struct LEADER_TRAILER_LAYOUT {
    uint32_t LeaderSize;
    uint32_t TrailerSize;
    uint32_t Alignment;
};

class CTransferLayout {
public:
    // Reads the streaming registers through the camera's port.
    explicit CTransferLayout(IPort* port);

    void UpdatePayloadSize();
    void SetTransferSize(uint32_t transferSize) { m_transferSize = transferSize; }
    // Computes the payload layout and writes it to the camera.
    void ApplyLayout();
    uint64_t GetStreamControlAddress() const { return m_sirmAddress + 4; }
    uint64_t GetPayloadSize() const { return m_payloadSize; }
    PAYLOAD_TRANSFER_LAYOUT GetPayloadLayout() const { return m_payloadLayout; }
    LEADER_TRAILER_LAYOUT GetLeaderTrailerLayout() const { return m_leaderTrailerLayout; }
    uint32_t GetAlignment() const { return m_alignment; }

    // The cut itself, without the camera.
    static PAYLOAD_TRANSFER_LAYOUT ComputePayloadLayout(uint64_t payloadSize, uint32_t transferSize,
                                                       uint32_t alignment);
    // Alignment from the SI info register's top byte.
    static uint32_t AlignmentFromSIInfo(uint32_t siInfo);

private:
    void __ReadStreamRegisters();
    template <typename T>
    T __Read(uint64_t address);
    void __Write32(uint64_t address, uint32_t value);

    IPort* m_port;
    PAYLOAD_TRANSFER_LAYOUT m_payloadLayout{};
    LEADER_TRAILER_LAYOUT m_leaderTrailerLayout{};
    uint64_t m_sirmAddress = 0;
    uint64_t m_payloadSize = 0;
    uint32_t m_alignment = 1024;
    uint32_t m_transferSize = 1048576;
};

}  // namespace Client
}  // namespace GenICam

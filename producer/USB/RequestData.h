// One driver request: the 69-byte header, and for buffered packets the data behind it.
#pragma once

#include <cstdint>
#include <memory>

namespace GenICam {
namespace USB {

class CRequestData {
public:
    CRequestData();

    // Clears the header, then sets the endpoint address and the driver's time-out.
    void SetBulkHeader(uint8_t endpointAddress, uint32_t timeout);
    void ResetHeader(uint8_t endpointAddress, uint32_t timeout) { SetBulkHeader(endpointAddress, timeout); }
    // Clears the header, copies the setup packet and time-out (12 bytes), sets the endpoint address.
    void SetHeader(const uint8_t* setupAndTimeout, uint8_t endpointAddress);

    // The caller's buffer is the driver's output (bulk transfers).
    void GenerateDirectDataPacket(void* buffer, uint32_t* length);
    // The data travels behind the header (control transfers).
    void GenerateBufferedPacket(void* buffer, uint32_t* length);

    uint8_t* GetBuffer() const { return m_packet.get(); }
    uint32_t GetPacketLength() const { return m_packetLength; }
    void* GetUserBuffer() const { return m_userBuffer; }
    uint32_t GetRequestedLength() const { return m_requestedLength; }
    uint32_t GetDataOffset() const;
    bool IsDeviceToHost() const;
    void SetTransferredLength(uint32_t count);

private:
    void __SetHeaderField32(uint32_t offset, uint32_t value);
    void __SetUserBufferField(const void* buffer);

    std::shared_ptr<uint8_t[]> m_packet;
    uint32_t m_packetLength = 0;
    void* m_userBuffer = nullptr;
    uint32_t* m_transferredLength = nullptr;
    uint32_t m_requestedLength = 0;
};

}  // namespace USB
}  // namespace GenICam

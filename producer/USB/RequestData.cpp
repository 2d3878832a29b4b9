/*
 * Builds the packet handed to the driver in one reusable block: header first, then room for
 * buffered data. A header setter must run before a Generate method, because it zeroes the whole
 * header, including the offset, length and address fields that the Generate methods fill. The
 * caller's buffer and length pointers are kept as they are, so both must outlive the transfer.
 */
#include "RequestData.h"

#include <cstring>

#include "Errors/TLException.h"
#include "USBTypes.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

CRequestData::CRequestData() : m_packet(new uint8_t[SINGLE_TRANSFER_SIZE + MAX_BUFFERED_REQUEST_SIZE]()) {}

// Least significant byte first, written bytewise so the offset needs no alignment: 0x01020304
// becomes 04 03 02 01.
void CRequestData::__SetHeaderField32(uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) m_packet[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void CRequestData::__SetUserBufferField(const void* buffer) {
    const uint64_t address = reinterpret_cast<uintptr_t>(buffer);
    for (int i = 0; i < 8; ++i) m_packet[SINGLE_TRANSFER_USER_BUFFER + i] = static_cast<uint8_t>(address >> (8 * i));
}

void CRequestData::SetBulkHeader(uint8_t endpointAddress, uint32_t timeout) {
    std::memset(m_packet.get(), 0, SINGLE_TRANSFER_SIZE);
    __SetHeaderField32(SINGLE_TRANSFER_TIMEOUT, timeout);
    m_packet[SINGLE_TRANSFER_ENDPOINT] = endpointAddress;
}

void CRequestData::SetHeader(const uint8_t* setupAndTimeout, uint8_t endpointAddress) {
    std::memset(m_packet.get(), 0, SINGLE_TRANSFER_SIZE);
    // 8 setup bytes followed by the 4-byte time-out.
    std::memcpy(m_packet.get(), setupAndTimeout, 12);
    m_packet[SINGLE_TRANSFER_ENDPOINT] = endpointAddress;
}

void CRequestData::GenerateDirectDataPacket(void* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "The Request Parameter is invalid");
    if (*length == 0 || *length > MAX_DIRECT_REQUEST_SIZE)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER,
                           "Internal Error: The requestsize must less than %d in Direct method request",
                           MAX_DIRECT_REQUEST_SIZE);
    // No data follows the header here, so GetDataOffset gives 0 and the driver's whole count is
    // data.
    __SetHeaderField32(SINGLE_TRANSFER_DATA_OFFSET, 0);
    __SetHeaderField32(SINGLE_TRANSFER_DATA_LENGTH, 0);
    __SetUserBufferField(buffer);
    m_userBuffer = buffer;
    m_transferredLength = length;
    m_requestedLength = *length;
    m_packetLength = SINGLE_TRANSFER_SIZE;
}

void CRequestData::GenerateBufferedPacket(void* buffer, uint32_t* length) {
    if (length == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "The Request Parameter is invalid");
    const uint32_t n = *length;
    if (n > MAX_BUFFERED_REQUEST_SIZE)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER,
                           "Internal Error: The requestsize must less than %d in buffered method request",
                           MAX_BUFFERED_REQUEST_SIZE);
    __SetHeaderField32(SINGLE_TRANSFER_DATA_OFFSET, SINGLE_TRANSFER_SIZE);
    __SetHeaderField32(SINGLE_TRANSFER_DATA_LENGTH, n);
    __SetUserBufferField(buffer);
    if (buffer != nullptr && n > 0) std::memcpy(m_packet.get() + SINGLE_TRANSFER_SIZE, buffer, n);
    m_userBuffer = buffer;
    m_transferredLength = length;
    m_requestedLength = n;
    // With 18 data bytes the packet is 69 + 18 = 87 bytes; with none it is the header alone.
    m_packetLength = SINGLE_TRANSFER_SIZE + n;
}

uint32_t CRequestData::GetDataOffset() const {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | m_packet[SINGLE_TRANSFER_DATA_OFFSET + i];
    return value;
}

// Bit 7 of the first setup byte is the direction: 0x80 reads, 0x40 writes. After SetBulkHeader
// that byte is zero, so this gives false even for an IN endpoint.
bool CRequestData::IsDeviceToHost() const { return (m_packet[SINGLE_TRANSFER_SETUP] & 0x80) != 0; }

void CRequestData::SetTransferredLength(uint32_t count) {
    if (m_transferredLength != nullptr) *m_transferredLength = count;
}

}  // namespace USB
}  // namespace GenICam

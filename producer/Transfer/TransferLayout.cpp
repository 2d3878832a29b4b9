/*
 * Works out how a payload is split into USB requests and programs the camera to match.
 * Construction follows the register pointers to the streaming block and fixes the alignment and
 * the leader and trailer sizes. UpdatePayloadSize and SetTransferSize then supply the inputs for
 * ApplyLayout, which computes the split, keeps it and writes it out. Both must come before
 * ApplyLayout if the defaults, a zero payload and 1048576-byte transfers, are not wanted.
 */
#include "TransferLayout.h"

#include "Errors/TLException.h"
#include "Module/CommonBase.h"
#include "Module/Helper.h"
#include "USB/USBTypes.h"

namespace GenICam {
namespace Client {

namespace {

// The offsets have different bases: the first is an address on the port itself, the second is
// relative to the SBRM address read there, and the SI_ offsets are relative to the SIRM address
// found through the second.
enum : uint64_t {
    ABRM_SBRM_ADDRESS = 0x1D8,
    SBRM_SIRM_ADDRESS = 0x20,
    SI_INFO = 0x00,
    SI_REQUIRED_PAYLOAD_SIZE = 0x08,
    SI_REQUIRED_LEADER_SIZE = 0x10,
    SI_REQUIRED_TRAILER_SIZE = 0x14,
    SI_MAXIMUM_LEADER_SIZE = 0x18,
    SI_PAYLOAD_TRANSFER_SIZE = 0x1C,
    SI_PAYLOAD_TRANSFER_COUNT = 0x20,
    SI_PAYLOAD_FINAL_TRANSFER1_SIZE = 0x24,
    SI_PAYLOAD_FINAL_TRANSFER2_SIZE = 0x28,
    SI_MAXIMUM_TRAILER_SIZE = 0x2C,
};

constexpr uint32_t kDefaultAlignment = 1024;

// A leader, trailer or alignment unit longer than one request could never be received.
void CheckRequestSize(uint64_t size) {
    if (size > USB::MAX_DIRECT_REQUEST_SIZE)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER,
                           "Internal Error: The requestsize must less than %d in Direct method request",
                           static_cast<int32_t>(USB::MAX_DIRECT_REQUEST_SIZE));
}

}  // namespace

CTransferLayout::CTransferLayout(IPort* port) : m_port(port) {
    if (m_port == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "invalid device handle");
    __ReadStreamRegisters();
}

template <typename T>
T CTransferLayout::__Read(uint64_t address) {
    T value = 0;
    size_t size = sizeof(value);
    m_port->ReadData(address, &value, &size);
    return value;
}

void CTransferLayout::__Write32(uint64_t address, uint32_t value) {
    size_t size = sizeof(value);
    m_port->WriteData(address, &value, &size);
}

uint32_t CTransferLayout::AlignmentFromSIInfo(uint32_t siInfo) {
    // The top byte is a power of two: 0x0A000000 gives exponent 10 and an alignment of 1024.
    // Shifting a 32-bit value by 32 or more is undefined, so such exponents fall back to the
    // default.
    const uint32_t exponent = siInfo >> 24;
    return exponent < 32 ? (1u << exponent) : kDefaultAlignment;
}

void CTransferLayout::__ReadStreamRegisters() {
    const uint64_t sbrm = __Read<uint64_t>(ABRM_SBRM_ADDRESS);
    m_sirmAddress = __Read<uint64_t>(sbrm + SBRM_SIRM_ADDRESS);
    const uint32_t alignment = AlignmentFromSIInfo(__Read<uint32_t>(m_sirmAddress + SI_INFO));
    const uint32_t leaderSize = __Read<uint32_t>(m_sirmAddress + SI_REQUIRED_LEADER_SIZE);
    const uint32_t trailerSize = __Read<uint32_t>(m_sirmAddress + SI_REQUIRED_TRAILER_SIZE);
    // The raw values are checked before any rounding, so a senseless register value is refused
    // before it enters the alignment arithmetic or the narrowing casts.
    CheckRequestSize(alignment);
    CheckRequestSize(leaderSize);
    CheckRequestSize(trailerSize);
    m_alignment = alignment;
    m_leaderTrailerLayout.Alignment = alignment;
    m_leaderTrailerLayout.LeaderSize = static_cast<uint32_t>(AlignUp(leaderSize, alignment));
    m_leaderTrailerLayout.TrailerSize = static_cast<uint32_t>(AlignUp(trailerSize, alignment));
    // Checked again because the rounded sizes are the ones written to the camera, and rounding may
    // have raised them.
    CheckRequestSize(m_leaderTrailerLayout.LeaderSize);
    CheckRequestSize(m_leaderTrailerLayout.TrailerSize);
}

void CTransferLayout::UpdatePayloadSize() { m_payloadSize = __Read<uint64_t>(m_sirmAddress + SI_REQUIRED_PAYLOAD_SIZE); }

PAYLOAD_TRANSFER_LAYOUT CTransferLayout::ComputePayloadLayout(uint64_t payloadSize, uint32_t transferSize,
                                                              uint32_t alignment) {
    PAYLOAD_TRANSFER_LAYOUT layout{};
    layout.TransferSize = transferSize;
    layout.PayloadSize = payloadSize;
    // Either zero would cause a division by zero below. The result then has no transfers at all.
    if (transferSize == 0 || alignment == 0) return layout;
    layout.TransferCount = static_cast<uint32_t>(payloadSize / transferSize);
    const uint32_t rest = static_cast<uint32_t>(payloadSize % transferSize);
    if (rest == 0) return layout;
    // A rest of 500 with alignment 1024 becomes one final request of 1024 bytes, of which 500 are
    // data.
    if (rest <= alignment) {
        layout.FinalTransfer1Size = alignment;
        layout.FinalTransfer1DataSize = rest;
        return layout;
    }
    // Example: 2500000 bytes in transfers of 1048576 with alignment 1024 give 2 full transfers and
    // a rest of 402848. Final transfer 1 takes the aligned 402432 bytes, and final transfer 2
    // requests 1024 bytes for the remaining 416. If the rest is a multiple of the alignment, the
    // second one stays zero.
    layout.FinalTransfer1Size = rest - rest % alignment;
    layout.FinalTransfer1DataSize = layout.FinalTransfer1Size;
    layout.FinalTransfer2DataSize = rest % alignment;
    layout.FinalTransfer2Size = layout.FinalTransfer2DataSize > 0 ? alignment : 0;
    return layout;
}

void CTransferLayout::ApplyLayout() {
    m_payloadLayout = ComputePayloadLayout(m_payloadSize, m_transferSize, m_alignment);
    // The camera is told the request sizes only. How many bytes of the final transfers are data
    // stays in m_payloadLayout.
    __Write32(m_sirmAddress + SI_MAXIMUM_LEADER_SIZE, m_leaderTrailerLayout.LeaderSize);
    __Write32(m_sirmAddress + SI_MAXIMUM_TRAILER_SIZE, m_leaderTrailerLayout.TrailerSize);
    __Write32(m_sirmAddress + SI_PAYLOAD_TRANSFER_SIZE, m_transferSize);
    __Write32(m_sirmAddress + SI_PAYLOAD_TRANSFER_COUNT, m_payloadLayout.TransferCount);
    __Write32(m_sirmAddress + SI_PAYLOAD_FINAL_TRANSFER1_SIZE, m_payloadLayout.FinalTransfer1Size);
    __Write32(m_sirmAddress + SI_PAYLOAD_FINAL_TRANSFER2_SIZE, m_payloadLayout.FinalTransfer2Size);
}

}  // namespace Client
}  // namespace GenICam

// libFuzzer target: the acknowledge reader, the discovery-record parse and the event splitter over
// arbitrary datagrams. Input: id (2 bytes), answer selector (1 byte), then the datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DiscoveryRecord.h"
#include "GvcpProtocol.h"

using namespace GenICam::Client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint16_t id = ReadBE16(data);
    static const uint16_t kAnswers[] = {READREG_ACK, WRITEREG_ACK, READMEM_ACK, WRITEMEM_ACK};
    const uint16_t answer = kAnswers[data[2] % 4];
    // The datagram in a buffer of exactly its size, so that any read past it is caught.
    const size_t length = size - 3 > GVCP_PACKET_BUFFER ? GVCP_PACKET_BUFFER : size - 3;
    const std::vector<uint8_t> datagram(data + 3, data + 3 + length);
    const auto received = static_cast<uint32_t>(length);

    ACK_PAYLOAD payload{};
    if (ReadAck(datagram.data(), received, id, answer, payload) == EAckVerdict::Accepted) {
        const size_t bytes = answer == READREG_ACK ? payload.count * 4u : answer == READMEM_ACK ? payload.count : 0u;
        std::vector<uint8_t> copy(bytes);
        if (bytes > 0) std::memcpy(copy.data(), payload.data, bytes);
    }

    SplitEventCmd(datagram.data(), received, [](const uint8_t* record, uint32_t size) {
        volatile uint8_t last = record[size - 1];
        (void)last;
    });

    if (length >= DISCOVERY_ACK_SIZE) {
        const CDiscoveryRecord record(datagram.data());
        volatile size_t sink = record.GetID().size() + record.GetDisplayName().size() + record.GetMACValue();
        (void)sink;
    }
    return 0;
}

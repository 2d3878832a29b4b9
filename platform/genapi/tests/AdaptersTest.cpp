/*
 * Checks how the chunk and event adapters bring raw bytes to the features of a node map. The
 * fixture loads one small description for each test; the test binds an adapter to that map, hands
 * it a buffer or a message, and reads the features back through the map. What was delivered shows
 * as values, access modes and callback counts. An adapter must have its node map before it takes
 * data, and detaching takes the features away again.
 */
#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace GenApi;

namespace {

// ChunkFrameID covers bytes 0 to 3 of its chunk and ChunkTimestamp 4 to 11, so a 12-byte chunk
// holds both. ChunkBeyond needs bytes 10 to 13 and runs past that end, and ChunkOther hangs on an
// ID the tests never supply. EventFrameID is big-endian, which the event tests' expected values
// rely on.
const char* const ChunkAndEventDescription = R"XML(<?xml version="1.0"?>
<RegisterDescription ModelName="Chunky" VendorName="Zorvin">
  <Category Name="Root">
    <pFeature>ChunkFrameID</pFeature><pFeature>ChunkTimestamp</pFeature><pFeature>EventFrameID</pFeature>
  </Category>
  <Category Name="EventData"><pFeature>EventFrameID</pFeature></Category>
  <IntReg Name="ChunkFrameID">
    <Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortA</pPort>
  </IntReg>
  <IntReg Name="ChunkTimestamp">
    <Address>4</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>ChunkPortA</pPort>
  </IntReg>
  <IntReg Name="ChunkBeyond">
    <Address>10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortA</pPort>
  </IntReg>
  <IntReg Name="ChunkOther">
    <Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortB</pPort>
  </IntReg>
  <IntReg Name="EventFrameID">
    <Address>2</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>EventPort</pPort>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="ChunkPortA"><ChunkID>1234ABCD</ChunkID></Port>
  <Port Name="ChunkPortB"><ChunkID>0x55</ChunkID></Port>
  <Port Name="EventPort"><EventID>9001</EventID></Port>
  <Port Name="Device"/>
</RegisterDescription>
)XML";

class AdapterTest : public ::testing::Test {
public:
    void SetUp() override { map._LoadXMLFromString(ChunkAndEventDescription); }
    // The cast result is dereferenced unchecked, so the name must be that of an existing integer
    // node.
    IInteger& Int(const char* name) { return *dynamic_cast<IInteger*>(map._GetNode(name)); }

    CNodeMapRef map;
};

struct CCounter {
    void OnNode(INode*) { ++count; }
    int count = 0;
};

// A 32-byte buffer whose chunk 0x1234ABCD holds a frame id and a timestamp.
std::vector<uint8_t> ChunkBuffer(uint32_t frameId, uint64_t timestamp)
{
    // The chunk starts at 16: frame id in 16 to 19, timestamp in 20 to 27, both in host byte
    // order. Bytes 28 to 31 stay zero behind the chunk.
    std::vector<uint8_t> buffer(32, 0);
    std::memcpy(&buffer[16], &frameId, 4);
    std::memcpy(&buffer[20], &timestamp, 8);
    return buffer;
}

TEST_F(AdapterTest, ChunkFeaturesReadInsideTheirChunkOnly)
{
    CChunkAdapterGeneric adapter(nullptr, 0);
    adapter.AttachNodeMap(map);
    std::vector<uint8_t> buffer = ChunkBuffer(7, 123456789);
    // Each entry is ID, offset, length. No port has ID 0x99, so two chunks are counted but one is
    // attached.
    SingleChunkData_t chunks[] = {{0x1234ABCD, 16, 12}, {0x99, 0, 16}};
    AttachStatistics_t statistics{};
    adapter.AttachBuffer(buffer.data(), chunks, 2, &statistics);
    EXPECT_EQ(statistics.NumChunkPorts, 2);
    EXPECT_EQ(statistics.NumChunks, 2);
    EXPECT_EQ(statistics.NumAttachedChunks, 1);

    EXPECT_EQ(Int("ChunkFrameID").GetValue(), 7);
    EXPECT_EQ(Int("ChunkTimestamp").GetValue(), 123456789);
    // The register would need 10 + 4 = 14 bytes of a 12-byte chunk. Its bytes 26 to 29 still lie
    // inside the 32-byte buffer, so this proves the check is against the chunk and not the buffer.
    EXPECT_THROW(Int("ChunkBeyond").GetValue(), GenICam::AccessException);
    EXPECT_EQ(map._GetNode("ChunkOther")->GetAccessMode(), NA);
    EXPECT_THROW(Int("ChunkOther").GetValue(), GenICam::AccessException);

    adapter.DetachBuffer();
    EXPECT_EQ(map._GetNode("ChunkFrameID")->GetAccessMode(), NA);
}

TEST_F(AdapterTest, UpdateMovesToTheNextBufferAndFiresCallbacks)
{
    CChunkAdapterGeneric adapter;
    adapter.AttachNodeMap(map);
    CCounter counter;
    Register(map._GetNode("ChunkFrameID"), counter, &CCounter::OnNode);
    std::vector<uint8_t> first = ChunkBuffer(1, 10), second = ChunkBuffer(2, 20);
    SingleChunkData_t chunks[] = {{0x1234ABCD, 16, 12}};
    adapter.AttachBuffer(first.data(), chunks, 1);
    EXPECT_EQ(Int("ChunkFrameID").GetValue(), 1);
    // Passes just a new pointer: the layout given to AttachBuffer, offset 16 and length 12, must
    // fit the new buffer too.
    adapter.UpdateBuffer(second.data());
    EXPECT_EQ(Int("ChunkFrameID").GetValue(), 2);
    EXPECT_EQ(Int("ChunkTimestamp").GetValue(), 20);
    // One callback came from AttachBuffer and one from UpdateBuffer.
    EXPECT_EQ(counter.count, 2);
    adapter.DetachNodeMap();
    EXPECT_EQ(map._GetNode("ChunkFrameID")->GetAccessMode(), NA);
}

TEST_F(AdapterTest, ChunkLayoutsThatCannotBeTrustedAreRefused)
{
    CChunkAdapterGeneric adapter;
    std::vector<uint8_t> buffer = ChunkBuffer(1, 1);
    SingleChunkData_t chunks[] = {{0x1234ABCD, -4, 12}};
    // No node map is attached yet, and that alone is a logical error, whatever the layout.
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), chunks, 1), GenICam::LogicalErrorException);
    adapter.AttachNodeMap(map);
    // With a map attached, the negative offset does not throw; the chunk is left out and its
    // features stay NA.
    adapter.AttachBuffer(buffer.data(), chunks, 1);
    EXPECT_EQ(map._GetNode("ChunkFrameID")->GetAccessMode(), NA);
    EXPECT_THROW(adapter.AttachBuffer(nullptr, chunks, 1), GenICam::InvalidArgumentException);
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), nullptr, 1), GenICam::InvalidArgumentException);
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), chunks, -1), GenICam::InvalidArgumentException);
    // A node map of a foreign implementation: it satisfies the interface, yet the adapter must
    // refuse it.
    struct CForeignMap : INodeMap {
        void GetNodes(NodeList_t&) const override {}
        INode* GetNode(const gcstring&) const override { return nullptr; }
        void InvalidateNodes() const override {}
        bool Connect(IPort*, const gcstring&) const override { return false; }
        bool Connect(IPort*) const override { return false; }
        gcstring GetDeviceName() override { return ""; }
        void Poll(int64_t) override {}
        uint64_t GetNumNodes() const override { return 0; }
    } foreign;
    EXPECT_THROW(adapter.AttachNodeMap(&foreign), GenICam::InvalidArgumentException);
}

// Until an event binds its port, the event's features, the port and a
// category of them only are not implemented, as in the reference; chunk
// features are not available.
TEST_F(AdapterTest, EventFeaturesAreNotImplementedUntilAnEventComes)
{
    CEventAdapterGeneric adapter(map);
    // EventData lists nothing but an event feature and so follows it to NI, while Root also lists
    // chunk features and stays RO.
    const std::pair<const char*, EAccessMode> before[] = {
        {"EventFrameID", NI}, {"EventPort", NI}, {"EventData", NI}, {"Root", RO}, {"ChunkFrameID", NA}, {"ChunkPortA", NA},
    };
    for (const auto& [node, mode] : before)
        EXPECT_EQ(map._GetNode(node)->GetAccessMode(), mode) << node;
    uint8_t data[] = {0xAA, 0xBB, 0x01, 0x02};
    // The description's EventID text 9001 is read as hexadecimal, so it matches 0x9001.
    adapter.DeliverMessage(data, sizeof data, 0x9001);
    for (const char* node : {"EventFrameID", "EventPort", "EventData"})
        EXPECT_EQ(map._GetNode(node)->GetAccessMode(), RO) << node;
    adapter.DetachNodeMap();
    for (const char* node : {"EventFrameID", "EventPort", "EventData"})
        EXPECT_EQ(map._GetNode(node)->GetAccessMode(), NI) << node;
}

TEST_F(AdapterTest, EventDataReachesItsFeaturesAsACopy)
{
    CEventAdapterGeneric adapter(map);
    CCounter counter;
    Register(map._GetNode("EventFrameID"), counter, &CCounter::OnNode);
    uint8_t data[] = {0xAA, 0xBB, 0x01, 0x02};
    adapter.DeliverMessage(data, sizeof data, 0x9001);
    // Changes the caller's bytes after delivery; the feature must still read 0x0102 from the
    // adapter's copy.
    data[2] = 0xFF;
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(Int("EventFrameID").GetValue(), 0x0102);

    // No port has this ID, so no callback fires and the count stays at 1.
    adapter.DeliverMessage(data, sizeof data, 0x9002);
    EXPECT_EQ(counter.count, 1);
    // The text form of the ID is hexadecimal without a prefix. This delivery picks up the changed
    // byte, hence 0xFF02 below.
    adapter.DeliverMessage(data, sizeof data, "9001");
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(Int("EventFrameID").GetValue(), 0xFF02);

    // The feature needs bytes 2 and 3, but a length of 3 ends after byte 2.
    adapter.DeliverMessage(data, 3, 0x9001);  // too short for the feature
    EXPECT_THROW(Int("EventFrameID").GetValue(), GenICam::AccessException);
    EXPECT_THROW(adapter.DeliverMessage(data, 4, "90x1"), GenICam::InvalidArgumentException);

    adapter.DetachNodeMap();
    EXPECT_THROW(adapter.DeliverMessage(data, 4, 0x9001), GenICam::LogicalErrorException);
    EXPECT_EQ(map._GetNode("EventFrameID")->GetAccessMode(), NI);
}

} // namespace

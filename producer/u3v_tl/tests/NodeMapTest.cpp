// A consumer's view: the system module's description loaded into a node map over its own port.
#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>
#include <GenApi/Pointer.h>
#include <GenICam/GCException.h>

#include <fstream>
#include <iterator>

#include "ProducerFixture.h"

namespace {

// GenApi register access through the producer's exported port functions.
class CProducerPort : public GenApi::IPort {
public:
    CProducerPort(const PRODUCER_API& api, PORT_HANDLE port) : m_api(api), m_port(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        if (m_api.GCReadPort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw GenICam::AccessException("port read failed");
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        if (m_api.GCWritePort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw GenICam::AccessException("port write failed");
    }

private:
    const PRODUCER_API& m_api;
    PORT_HANDLE m_port;
};

// The description the URL names, read through the port as a consumer does.
std::string DescriptionFromURL(const PRODUCER_API& api, PORT_HANDLE port) {
    char url[512];
    size_t size = sizeof(url);
    EXPECT_EQ(api.GCGetPortURL(port, url, &size), GC_ERR_SUCCESS);
    const std::string text(url);
    const size_t lengthAt = text.rfind(';');
    const size_t addressAt = text.rfind(';', lengthAt - 1);
    const uint64_t address = std::stoull(text.substr(addressAt + 1, lengthAt - addressAt - 1), nullptr, 16);
    size_t length = std::stoull(text.substr(lengthAt + 1), nullptr, 16);
    std::string xml(length, '\0');
    EXPECT_EQ(api.GCReadPort(port, address, &xml[0], &length), GC_ERR_SUCCESS);
    return xml;
}

}  // namespace

TEST_F(ProducerTest, SystemFeaturesThroughTheNodeMap) {
    OpenSystem();
    GenApi::CNodeMapRef map("TLSystem");
    map._LoadXMLFromString(DescriptionFromURL(api, m_tl).c_str());
    ASSERT_TRUE(map._IsLoaded());
    CProducerPort port(api, m_tl);
    ASSERT_TRUE(map._Connect(&port, "TLPort"));

    EXPECT_STREQ(GenApi::CStringPtr(map._GetNode("TLID"))->GetValue().c_str(), "ZvU3VTL.cti");
    EXPECT_STREQ(GenApi::CStringPtr(map._GetNode("TLVendorName"))->GetValue().c_str(), "TRELK Ombrasite");
    EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("GenTLVersionMinor"))->GetValue(), 4);
    EXPECT_EQ(GenApi::CEnumerationPtr(map._GetNode("TLType"))->GetIntValue(), 4);

    const GenApi::CIntegerPtr selector(map._GetNode("InterfaceSelector"));
    EXPECT_EQ(selector->GetAccessMode(), GenApi::NA);  // no interface listed yet
    GenApi::CCommandPtr(map._GetNode("InterfaceUpdateList"))->Execute();
    EXPECT_EQ(selector->GetAccessMode(), GenApi::RW);
    EXPECT_EQ(selector->GetMax(), 0);
    selector->SetValue(0);
    EXPECT_STREQ(GenApi::CStringPtr(map._GetNode("InterfaceID"))->GetValue().c_str(), "VirtualKey");
}

TEST(RegisterDescriptions, EveryDescriptionLoadsIntoANodeMap) {
    for (const char* file : {"TLSystem.xml", "TLInterface.xml", "TLDevice.xml", "TLDataStream.xml"}) {
        std::ifstream stream(std::string(ZV_DESCRIPTION_DIR) + "/" + file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        GenApi::CNodeMapRef map;
        try {
            map._LoadXMLFromString(text.c_str());
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << file << ": " << e.what();
        }
        EXPECT_TRUE(map._IsLoaded()) << file;
    }
}

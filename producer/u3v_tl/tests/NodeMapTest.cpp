// A consumer's view: the system module's description loaded into a node map over its own port.
#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>
#include <GenApi/Pointer.h>
#include <GenICam/GCException.h>

#include <fstream>
#include <iterator>

#include "ProducerFixture.h"
#include "ProducerNodeMap.h"

TEST_F(ProducerTest, SystemFeaturesThroughTheNodeMap) {
    OpenSystem();
    GenApi::CNodeMapRef map("TLSystem");
    // The text is fetched through the producer's own port, so this also proves that the address
    // and length in the URL lead to a complete description.
    map._LoadXMLFromString(DescriptionFromURL(api, m_tl).c_str());
    ASSERT_TRUE(map._IsLoaded());
    CProducerPort port(api, m_tl);
    // The name must match the port node in the description, or the map has nothing to attach to
    // and no register can be read.
    ASSERT_TRUE(map._Connect(&port, "TLPort"));

    EXPECT_STREQ(GenApi::CStringPtr(map._GetNode("TLID"))->GetValue().c_str(), "ZvU3VTL.cti");
    EXPECT_STREQ(GenApi::CStringPtr(map._GetNode("TLVendorName"))->GetValue().c_str(), "TRELK Ombrasite");
    EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("GenTLVersionMinor"))->GetValue(), 4);
    EXPECT_EQ(GenApi::CEnumerationPtr(map._GetNode("TLType"))->GetIntValue(), 4);

    const GenApi::CIntegerPtr selector(map._GetNode("InterfaceSelector"));
    EXPECT_EQ(selector->GetAccessMode(), GenApi::NA);  // no interface listed yet
    // The interface list starts empty and this command fills it. Only then does the selector
    // become writable, with a maximum of 0 because its index counts from zero and one interface is
    // listed.
    GenApi::CCommandPtr(map._GetNode("InterfaceUpdateList"))->Execute();
    EXPECT_EQ(selector->GetAccessMode(), GenApi::RW);
    EXPECT_EQ(selector->GetMax(), 0);
    selector->SetValue(0);
    EXPECT_STREQ(GenApi::CStringPtr(map._GetNode("InterfaceID"))->GetValue().c_str(), "VirtualKey");
}

// Works on the description files directly and needs no producer, hence no fixture.
TEST(RegisterDescriptions, EveryDescriptionLoadsIntoANodeMap) {
    for (const char* file : {"TLSystem.xml", "TLInterface.xml", "TLDevice.xml", "TLDataStream.xml"}) {
        std::ifstream stream(std::string(ZV_DESCRIPTION_DIR) + "/" + file, std::ios::binary);
        // The extra parentheses round the first iterator keep this from being parsed as a function
        // declaration.
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        GenApi::CNodeMapRef map;
        // Caught here so that a broken file is reported by name and the remaining ones are still
        // tried.
        try {
            map._LoadXMLFromString(text.c_str());
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << file << ": " << e.what();
        }
        EXPECT_TRUE(map._IsLoaded()) << file;
    }
}

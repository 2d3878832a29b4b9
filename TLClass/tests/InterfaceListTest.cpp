/*
 * Checks how a transport layer keeps its list of interfaces in step with a producer. An update
 * opens new interfaces, moves lost ones to a separate vanished list and takes them back from there
 * when they return. GigE layers add a second set of records, read through a selector and paired by
 * position, which must match the list in length. The fake producer supplies the changes and logs
 * the calls it gets, which lets the tests check their order.
 */
#include "ObjectTreeFixture.h"

#include "TLClassMain/GevDevice.h"
#include "TLClassMain/GevInterface.h"
#include "TLClassMain/StringHelper.h"

namespace {

class InterfaceListTest : public CObjectTreeTest {};

TEST_F(InterfaceListTest, InterfacesOpenWithTheirRecordsAndNodeMaps) {
    m_Fake.AddInterface("usb0", "U3V", "");
    m_Fake.AddInterface("eth0", "GEV", "192.168.1.2");
    OpenTL();
    EXPECT_TRUE(UpdateInterfaces());

    const std::shared_ptr<IInterface> usb = Interface("usb0");
    const std::shared_ptr<IInterface> eth = Interface("eth0");
    ASSERT_TRUE(usb && eth);
    EXPECT_TRUE(usb->IsOpen());
    EXPECT_NE(nullptr, usb->GetFeatureControl());
    // The type of the interface decides its class, so a USB one must not turn up as a GigE
    // interface.
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<CGevInterface>(usb));
    EXPECT_EQ("Interface usb0", usb->GetInterfaceInfo().DisplayName);
    EXPECT_EQ("Fake interface usb0", usb->GetCommonInterfaceInfo().InterfaceDescription);
    EXPECT_TRUE(usb->GetCommonInterfaceInfo().InterfaceDescriptionValid);
    EXPECT_EQ(m_TL, usb->GetTL());

    // A "GEV" interface is a GigE one even under a plain transport layer; its own node map gives its address.
    const std::shared_ptr<CGevInterface> gev = std::dynamic_pointer_cast<CGevInterface>(eth);
    ASSERT_TRUE(gev);
    EXPECT_EQ(0xC0A80102u, gev->GetGevIfInfo().IP);
    EXPECT_TRUE(gev->GetGevIfInfo().IPValid);
    EXPECT_EQ(0xFFFFFF00u, gev->GetGevIfInfo().SubnetMask);
}

TEST_F(InterfaceListTest, NoChangeMeansNoEnumeration) {
    m_Fake.AddInterface("usb0", "U3V", "");
    OpenTL();
    UpdateInterfaces();
    const std::vector<std::shared_ptr<IInterface>> before = m_TL->GetInterfaces();
    // Drops the calls made while opening, so that the update below is the first entry in the log.
    m_Fake.CallLog();

    EXPECT_FALSE(UpdateInterfaces());
    EXPECT_EQ(0u, m_Fake.CallLog().find("TLUpdateInterfaceList"));
    EXPECT_EQ(std::string::npos, m_Fake.CallLog().find("TLGetNumInterfaces"));
    EXPECT_EQ(before, m_TL->GetInterfaces());
}

// A vanished interface keeps its handle and its object. Code that still holds the pointer
// therefore works again after a reconnect, without a new lookup.
TEST_F(InterfaceListTest, VanishedInterfaceStaysOpenAndComesBackAsTheSameObject) {
    m_Fake.AddInterface("usb0", "U3V", "");
    m_Fake.AddInterface("usb1", "U3V", "");
    OpenTL();
    UpdateInterfaces();
    const std::shared_ptr<IInterface> second = Interface("usb1");

    m_Fake.RemoveInterface("usb1");
    EXPECT_TRUE(UpdateInterfaces());
    EXPECT_EQ(nullptr, Interface("usb1"));
    ASSERT_EQ(1u, m_TL->GetVanishedInterfaces().size());
    EXPECT_EQ(second, m_TL->GetVanishedInterfaces()[0]);
    EXPECT_TRUE(second->IsOpen());

    m_Fake.AddInterface("usb1", "U3V", "");
    UpdateInterfaces();
    EXPECT_EQ(second, Interface("usb1"));
    EXPECT_TRUE(m_TL->GetVanishedInterfaces().empty());
}

TEST_F(InterfaceListTest, InterfaceThatFailsToOpenIsLeftOutOfBothLists) {
    m_Fake.AddInterface("usb0", "U3V", "");
    m_Fake.AddInterface("usb1", "U3V", "");
    OpenTL();
    // Lets one open succeed and refuses the next, so usb0 opens and usb1 fails. A failed interface
    // was never open and so must not count as vanished either.
    m_Fake.SetResultAfter("TLOpenInterface", 1, GC_ERR_ACCESS_DENIED, "busy");
    UpdateInterfaces();
    EXPECT_NE(nullptr, Interface("usb0"));
    EXPECT_EQ(nullptr, Interface("usb1"));
    EXPECT_TRUE(m_TL->GetVanishedInterfaces().empty());
}

TEST_F(InterfaceListTest, GigETransportLayerPairsSelectorRecordsWithInterfaces) {
    m_Fake.SetTLType("GEV");
    m_Fake.AddInterface("eth0", "GEV", "10.0.0.5");
    m_Fake.AddInterface("eth1", "GEV", "10.0.1.5");
    OpenTL();
    const std::shared_ptr<CGevTL> gevTL = std::dynamic_pointer_cast<CGevTL>(m_TL);
    ASSERT_TRUE(gevTL);
    EXPECT_EQ(2u, gevTL->GetGevTLInfo().GevVersionMajor);
    EXPECT_EQ(1u, gevTL->GetGevTLInfo().GevVersionMinor);
    UpdateInterfaces();
    // The transport layer's "InterfaceSelector" walk gives entry i to interface i.
    const std::vector<SPECIAL_INFO*> specials = gevTL->GetSpecialInterfaceInfos(2);
    ASSERT_EQ(2u, specials.size());
    EXPECT_EQ(0x0A000005u, dynamic_cast<GEV_IF_INFO*>(specials[0])->IP);
    EXPECT_EQ(0x0A000105u, dynamic_cast<GEV_IF_INFO*>(specials[1])->IP);

    // The test still holds the object through gevTL, so it can check that closing resets the
    // records and not just the handle.
    m_TL->DoCloseTL();
    EXPECT_FALSE(gevTL->GetGevTLInfo().GevVersionMajorValid);
    EXPECT_TRUE(m_TL->GetInterfaces().empty());
    EXPECT_EQ("", m_TL->GetTLInfo().TLType);
}

// Records are paired by position, so a walk of a different length can't be assigned. The whole
// update is then dropped: the old list stays, nothing is moved to the vanished list and no special
// records remain.
TEST_F(InterfaceListTest, GigESelectorWalkOfAnotherCountFailsTheUpdateAndKeepsTheList) {
    m_Fake.SetTLType("GEV");
    m_Fake.AddInterface("eth0", "GEV", "10.0.0.5");
    OpenTL();
    UpdateInterfaces();
    const std::vector<std::shared_ptr<IInterface>> before = m_TL->GetInterfaces();
    ASSERT_EQ(1u, before.size());

    m_Fake.AddInterface("eth1", "GEV", "10.0.1.5");
    // Two interfaces against one record. The null name addresses the transport layer's own walk
    // instead of that of one interface, and -1 further down lifts the limit again.
    m_Fake.SetInterfaceOption(nullptr, "infoCount", 1);
    const std::string logged = Logged([&] { UpdateInterfaces(); });
    EXPECT_NE(std::string::npos, logged.find("The two interface information vectors have different size")) << logged;
    EXPECT_EQ(before, m_TL->GetInterfaces());
    EXPECT_TRUE(m_TL->GetVanishedInterfaces().empty());
    EXPECT_TRUE(m_TL->GetSpecialInterfaceInfos(0).empty());

    // Once the walk agrees again, the next update takes the producer's list, though the producer
    // has no further change to report; so does one after a change.
    m_Fake.SetInterfaceOption(nullptr, "infoCount", -1);
    // The failed update has already used up the producer's change report. The layer must remember
    // that its list is out of date, or eth1 would stay missing until the next change.
    EXPECT_TRUE(UpdateInterfaces());
    EXPECT_EQ(2u, m_TL->GetInterfaces().size());
    EXPECT_EQ(before[0], Interface("eth0"));
    m_Fake.RemoveInterface("eth1");
    UpdateInterfaces();
    m_Fake.AddInterface("eth1", "GEV", "10.0.1.5");
    UpdateInterfaces();
    EXPECT_EQ(2u, m_TL->GetInterfaces().size());
    EXPECT_EQ(before[0], Interface("eth0"));
}

// Handles depend on their parents, so the device must be closed first, then the interface, then
// the transport layer.
TEST_F(InterfaceListTest, ClosingTheTransportLayerClosesEverythingBelowInOrder) {
    std::shared_ptr<IInterface> item = OneInterface("U3V", "camA");
    std::shared_ptr<IDevice> device = Device(item, "camA");
    device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    m_Fake.CallLog();
    m_TL->DoCloseTL();
    const std::string log = m_Fake.CallLog();
    const size_t devClose = log.find("DevClose");
    const size_t ifClose = log.find("IFClose");
    const size_t tlClose = log.find("TLClose");
    // Checking the last position is enough: if one of the other calls were missing, its npos would
    // fail the "less than" comparisons below.
    ASSERT_NE(std::string::npos, tlClose);
    EXPECT_LT(devClose, ifClose);
    EXPECT_LT(ifClose, tlClose);
    // The test still owns both objects, so closing must also update their state and not merely
    // release them.
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(item->IsOpen());
    m_TL.reset();
}

}  // namespace

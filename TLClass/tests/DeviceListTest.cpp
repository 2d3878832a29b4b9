/*
 * Exercises how an interface's device list follows what a fake producer reports. A typical test
 * gets an interface from the fixture, rewrites the fake's cameras or options, calls UpdateDevices
 * and then checks its return value, the listed IDs and often object identity. Identity matters
 * because callers hold shared pointers to devices, so a camera that stays listed must keep its
 * object. The GEV tests add lookup by address and updates that must leave the list untouched when
 * the producer's two views disagree. Since the fake keeps its settings between calls, the order of
 * setup and update decides what each check proves.
 */
#include "ObjectTreeFixture.h"

#include "TLClassMain/GevDevice.h"
#include "TLClassMain/DeviceFactory.h"
#include "TLClassMain/GevInterface.h"
#include "TLClassMain/ZvException.h"

namespace {

typedef std::vector<std::string> IDList;

class DeviceListTest : public CObjectTreeTest {};

// Most checks read camB, the second camera, so a list that gave every device the first record
// would fail here.
TEST_F(DeviceListTest, DevicesCarryTheirRecords) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA,camB");
    ASSERT_TRUE(item);
    EXPECT_EQ((IDList{"camA", "camB"}), IDs(item->GetDevices()));
    const DEVICE_MODULE_INFO info = Device(item, "camB")->GetDeviceInfo();
    EXPECT_EQ("FakeCam", info.Model);
    EXPECT_EQ("U3V", info.TLType);
    EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, info.AccessStatus);
    EXPECT_TRUE(info.AccessStatusValid);
    // The pointer to the common record is needed only while a device is being created; the record
    // a device hands out has it null, and callers use GetCommonDeviceInfo instead.
    EXPECT_EQ(nullptr, info.Common);
    const COMMON_DEVICE_INFO common = Device(item, "camB")->GetCommonDeviceInfo();
    EXPECT_EQ("SN-camB", common.DeviceSerialNumber);
    EXPECT_EQ("user-camB", common.DeviceUserID);
    EXPECT_TRUE(common.DeviceVersionValid);
    EXPECT_EQ(item, Device(item, "camA")->GetParentInterface());
}

// Each row: cameras before, cameras after, whether the update reports a change, and which
// devices must be the very objects listed before.
struct MERGE_CASE {
    // Forms the last part of the test's name, so it must be unique among the rows and made of
    // letters and digits.
    const char* Name;
    const char* Before;
    const char* After;
    bool Changed;
    // Each ID here must also occur in Before, or the search among the old devices fails the test.
    IDList Kept;
};

class DeviceMergeTest : public CObjectTreeTest, public ::testing::WithParamInterface<MERGE_CASE> {};

TEST_P(DeviceMergeTest, MergeKeepsKnownObjects) {
    const MERGE_CASE& row = GetParam();
    const std::shared_ptr<IInterface> item = OneInterface("U3V", row.Before);
    // This copy shares ownership of the old devices, so none is freed during the update and no new
    // object can turn up at an old one's address and pass for it.
    const std::vector<std::shared_ptr<IDevice>> before = item->GetDevices();

    m_Fake.SetDevices("if0", row.After);
    EXPECT_EQ(row.Changed, UpdateDevices(item));

    const std::vector<std::shared_ptr<IDevice>> after = item->GetDevices();
    for (const std::string& id : row.Kept) {
        const auto old = std::find_if(before.begin(), before.end(), [&](const std::shared_ptr<IDevice>& d) { return d->GetDeviceInfo().ID == id; });
        // Stops the test before the next line would dereference the end iterator.
        ASSERT_NE(before.end(), old) << id;
        // Compares shared pointers, not IDs: a new object for the same camera does not count as
        // kept.
        EXPECT_NE(after.end(), std::find(after.begin(), after.end(), *old)) << id;
    }
}

// The result covers order as well as membership: in Reordered both cameras stay and both objects
// are kept, yet the update reports a change.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceMergeTest,
                         ::testing::Values(MERGE_CASE{"Same", "camA,camB", "camA,camB", false, {"camA", "camB"}},
                                           MERGE_CASE{"New", "camA", "camA,camC", true, {"camA"}},
                                           MERGE_CASE{"Gone", "camA,camB", "camB", true, {"camB"}},
                                           MERGE_CASE{"Reordered", "camA,camB", "camB,camA", true, {"camA", "camB"}}),
                         [](const ::testing::TestParamInfo<MERGE_CASE>& info) { return std::string(info.param.Name); });

// An old object can be matched only once. With camA listed twice, the first entry takes the
// existing object and the second gets a new one, so no object appears twice in the list.
TEST_F(DeviceListTest, DuplicateIDGetsItsOldObjectOnceAndANewOneOnce) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA");
    const std::shared_ptr<IDevice> old = Device(item, "camA");
    m_Fake.SetDevices("if0", "camA,camA");
    UpdateDevices(item);
    const std::vector<std::shared_ptr<IDevice>> devices = item->GetDevices();
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ(old, devices[0]);
    EXPECT_NE(devices[0], devices[1]);
}

TEST_F(DeviceListTest, OpenDeviceThatVanishesIsHeldAsideAndReturnsAsTheSameObject) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA,camB");
    const std::shared_ptr<IDevice> camA = Device(item, "camA");
    const std::shared_ptr<IDevice> camB = Device(item, "camB");
    // Only camA is opened, which is what separates the two cameras below: camA is held aside when
    // it vanishes, while camB is dropped.
    camA->DoOpenDevice(DEVICE_ACCESS_CONTROL);

    m_Fake.SetDevices("if0", "");
    EXPECT_TRUE(UpdateDevices(item));
    EXPECT_TRUE(item->GetDevices().empty());
    ASSERT_EQ(1u, item->GetVanishedOpenDevices().size());
    EXPECT_EQ(camA, item->GetVanishedOpenDevices()[0]);

    m_Fake.SetDevices("if0", "camA,camB");
    UpdateDevices(item);
    EXPECT_EQ(camA, Device(item, "camA"));
    // The test still owns the old camB, so the inequality shows a truly new object and not a
    // reused address.
    EXPECT_NE(camB, Device(item, "camB"));
    EXPECT_TRUE(camA->IsOpen());
    EXPECT_TRUE(item->GetVanishedOpenDevices().empty());
}

TEST_F(DeviceListTest, ClosedVanishedDeviceLeavesAtTheNextUpdate) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA");
    const std::shared_ptr<IDevice> camA = Device(item, "camA");
    camA->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    m_Fake.SetDevices("if0", "");
    UpdateDevices(item);
    camA->DoCloseDevice();
    // Closing the device lets this update release it from the held-aside devices. The result is
    // still false, because the visible list was empty before the call and stays empty.
    EXPECT_FALSE(UpdateDevices(item));
    EXPECT_TRUE(item->GetVanishedOpenDevices().empty());
}

TEST_F(DeviceListTest, ProducerThatRefreshedOnItsOwnCannotHideANewCamera) {
    m_Fake.AddInterface("if0", "U3V", "");
    m_Fake.SetInterfaceOption("if0", "silent", 1);
    m_Fake.SetDevices("if0", "camA");
    OpenTL();
    UpdateInterfaces();
    const std::shared_ptr<IInterface> item = Interface("if0");
    EXPECT_TRUE(UpdateDevices(item));
    m_Fake.SetDevices("if0", "camA,camB");
    EXPECT_TRUE(UpdateDevices(item));
    EXPECT_EQ((IDList{"camA", "camB"}), IDs(item->GetDevices()));
    // The first two updates each add a camera and report it; this third one finds the same two,
    // which shows that the result is not simply true every time.
    EXPECT_FALSE(UpdateDevices(item));
}

TEST_F(DeviceListTest, FailedProducerUpdateKeepsTheList) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA");
    const std::vector<std::shared_ptr<IDevice>> before = item->GetDevices();
    m_Fake.SetDevices("if0", "camB");
    // Fails the update at two different steps in turn. The producer offers camB throughout, so a
    // list replaced despite the error would differ from the one saved before.
    for (const char* function : {"IFUpdateDeviceList", "IFGetNumDevices"}) {
        m_Fake.SetResult(function, GC_ERR_IO, "cable");
        EXPECT_FALSE(UpdateDevices(item)) << function;
        EXPECT_EQ(before, item->GetDevices()) << function;
        // Without this, the first function would still fail in the second pass and IFGetNumDevices
        // would not be tested by itself.
        m_Fake.ClearResult(function);
    }
}

TEST_F(DeviceListTest, ClosedInterfaceDoesNothing) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA");
    item->DoCloseInterface();
    EXPECT_TRUE(item->GetDevices().empty());
    // Reads off the calls logged during setup and closing, so the next read shows only what
    // UpdateDevices sent to the producer.
    m_Fake.CallLog();
    EXPECT_FALSE(UpdateDevices(item));
    EXPECT_EQ("", m_Fake.CallLog());
}

TEST_F(DeviceListTest, GigEDevicesCarryTheirAddresses) {
    const std::shared_ptr<IInterface> item = OneInterface("GEV", "camA@192.168.1.10,camB@192.168.1.11", "192.168.1.2");
    const std::shared_ptr<CGevDevice> camB = std::dynamic_pointer_cast<CGevDevice>(Device(item, "camB"));
    ASSERT_TRUE(camB);
    // Addresses are held with the first octet in the highest byte: C0.A8.01.0B is 192.168.1.11.
    EXPECT_EQ(0xC0A8010Bu, camB->GetGevDevInfo().IP);
    EXPECT_TRUE(camB->GetGevDevInfo().IPValid);
    EXPECT_EQ(0xC0A80101u, camB->GetGevDevInfo().Gateway);
}

// The selector walks reaching fewer or more cameras than the producer lists.
class GigEInformationCountTest : public CObjectTreeTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GigEInformationCountTest, MismatchFailsTheUpdateAndKeepsTheList) {
    const std::shared_ptr<IInterface> item = OneInterface("GEV", "camA@192.168.1.10", "192.168.1.2");
    const std::shared_ptr<CGevInterface> gev = std::dynamic_pointer_cast<CGevInterface>(item);
    ASSERT_TRUE(gev);
    const std::vector<std::shared_ptr<IDevice>> before = item->GetDevices();

    m_Fake.SetDevices("if0", "camA@192.168.1.10,camB@192.168.1.11");
    m_Fake.SetInterfaceOption("if0", "infoCount", GetParam());
    // Starts as true so that the check for false also proves the update ran and returned.
    bool changed = true;
    const std::string logged = Logged([&] { changed = UpdateDevices(item); });
    EXPECT_FALSE(changed);
    EXPECT_NE(std::string::npos, logged.find("The two device information vectors have different size")) << logged;
    EXPECT_EQ(before, item->GetDevices());
    // The lookup by address must survive the failed update too: 0x0A is 10, camA's last octet.
    EXPECT_EQ(before[0], gev->GetDeviceByIP(0xC0A8010A));

    m_Fake.SetInterfaceOption("if0", "infoCount", -1);
    // camB moves from .11 to .12, so finding it at 0xC0A8010C proves that its record comes from
    // this update and not from the failed one.
    m_Fake.SetDevices("if0", "camA@192.168.1.10,camB@192.168.1.12");
    EXPECT_TRUE(UpdateDevices(item));
    EXPECT_EQ((IDList{"camA", "camB"}), IDs(item->GetDevices()));
    EXPECT_EQ(Device(item, "camB"), gev->GetDeviceByIP(0xC0A8010C));
}

// The producer lists two cameras in the failing update, so these counts are one too few and one
// too many.
INSTANTIATE_TEST_SUITE_P(Counts, GigEInformationCountTest, ::testing::Values(1, 3));

// A mismatch is never kept: once the walks agree again, the next update takes the producer's records,
// though the producer reports no change and lists the cameras the interface still holds.
TEST_F(DeviceListTest, NextUpdateAfterAMismatchTakesTheProducersRecords) {
    const std::shared_ptr<IInterface> item = OneInterface("GEV", "camA@192.168.1.10", "192.168.1.2");
    // Three differs from both lists used in the loop, which hold two cameras and then one, so both
    // updates fail.
    m_Fake.SetInterfaceOption("if0", "infoCount", 3);
    // A second camera comes and goes while the walks disagree, and the first one takes a new address.
    for (const char* cameras : {"camA@192.168.1.20,camB@192.168.1.11", "camA@192.168.1.20"}) {
        m_Fake.SetDevices("if0", cameras);
        EXPECT_FALSE(UpdateDevices(item)) << cameras;
    }
    EXPECT_EQ(IDList{"camA"}, IDs(item->GetDevices()));
    m_Fake.SetInterfaceOption("if0", "infoCount", -1);
    // The IDs match what the interface already holds, so the change reported here is camA's new
    // address: 0x14 is 20, in place of 10.
    EXPECT_TRUE(UpdateDevices(item));
    const std::shared_ptr<CGevDevice> camA = std::dynamic_pointer_cast<CGevDevice>(Device(item, "camA"));
    ASSERT_TRUE(camA);
    EXPECT_EQ(0xC0A80114u, camA->GetGevDevInfo().IP);
    EXPECT_FALSE(UpdateDevices(item));
}

TEST_F(DeviceListTest, GetDeviceByIPGivesOneObjectPerAddress) {
    const std::shared_ptr<IInterface> item = OneInterface("GEV", "camA@192.168.1.10", "192.168.1.2");
    const std::shared_ptr<CGevInterface> gev = std::dynamic_pointer_cast<CGevInterface>(item);
    ASSERT_TRUE(gev);
    EXPECT_EQ(Device(item, "camA"), gev->GetDeviceByIP(0xC0A8010A));

    // No listed camera has this address, so the lookup makes a device whose ID is built from the
    // dotted address. Asking again must give that same object, not a second one for the same
    // address.
    const std::shared_ptr<IDevice> byIP = gev->GetDeviceByIP(0xC0A80114);
    EXPECT_EQ("IP::192.168.1.20", byIP->GetDeviceInfo().ID);
    EXPECT_EQ("GEV", byIP->GetDeviceInfo().TLType);
    EXPECT_EQ(byIP, gev->GetDeviceByIP(0xC0A80114));
    byIP->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    EXPECT_TRUE(byIP->IsOpen());
    // The producer does not list it; it stays reachable while open.
    m_Fake.SetDevices("if0", "camA@192.168.1.10,camC@192.168.1.30");
    UpdateDevices(item);
    EXPECT_EQ(byIP, gev->GetDeviceByIP(0xC0A80114));
}

// The factory needs the common record for every device and, for type GEV, a further attachment.
// The record is completed step by step: no common record throws, GEV with only the common record
// throws, and U3V with the common record is accepted and yields no CGevDevice.
TEST_F(DeviceListTest, FactoryRefusesRecordsWithoutTheirAttachments) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "");
    DEVICE_MODULE_INFO record;
    record.ID = "x";
    EXPECT_THROW(CDeviceFactory::CreateDevice(m_Fake.Lib.get(), item, nullptr, record), CUnexpectedError);
    COMMON_DEVICE_INFO common;
    record.Common = &common;
    record.TLType = "GEV";
    EXPECT_THROW(CDeviceFactory::CreateDevice(m_Fake.Lib.get(), item, nullptr, record), CUnexpectedError);
    record.TLType = "U3V";
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<CGevDevice>(CDeviceFactory::CreateDevice(m_Fake.Lib.get(), item, nullptr, record)));
    // Here the second argument, the parent interface, is null, and the constructor itself rejects
    // that with a different exception type from the factory's.
    EXPECT_THROW(CDevice(m_Fake.Lib.get(), nullptr, nullptr, record, common), CInvalidParameterError);
}

}  // namespace

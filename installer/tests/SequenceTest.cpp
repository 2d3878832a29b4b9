// Install and uninstall sequences over device files of the driver root.
#include <gtest/gtest.h>

#include "GigESetup.h"
#include "InstallSequences.h"
#include "InstallerPlatform.h"
#include "InstallerWorld.h"
#include "Setup.h"
#include "SetupBase.h"

namespace {

// The USB2 package goes first, and each present device adds one line with its id in lower case.
// The absent device has no line.
const char* const INSTALL_LINES =
    "Try Install ZvUSBBase Driver......\n"
    "Install Driver Devcie HID : usb\\vid_2f1a&pid_0101\n"
    "Try Install ZvU3VBase Driver......\n"
    "Install Driver Devcie HID : usb\\vid_2f1a&pid_3000\n";

class SequenceTest : public InstallerWorld {
protected:
    // Each package gets a present device, and the USB3 one also an absent one. The two near
    // devices must come through every sequence untouched.
    void SetUp() override {
        InstallerWorld::SetUp();
        CopyPackages("ZvUSBBase");
        CopyPackages("ZvU3VBase");
        AddDevice("u3v-present.ini", "USB\\VID_2F1A&PID_3000\\ZV0001",
                  "USB\\VID_2F1A&PID_3000&REV_0100,USB\\VID_2F1A&PID_3000", true);
        AddDevice("u3v-absent.ini", "USB\\VID_2F1A&PID_3001\\ZV0002",
                  "USB\\VID_2F1A&PID_3001&REV_0100,USB\\VID_2F1A&PID_3001", false);
        AddDevice("usb2-present.ini", "USB\\VID_2F1A&PID_0101\\ZU0001",
                  "USB\\VID_2F1A&PID_0101&REV_0200,USB\\VID_2F1A&PID_0101", true);
        // Another maker's ids that hold ours as a prefix.
        AddDevice("near-present.ini", "USB\\VID_2F1A&PID_30001\\OTHER1",
                  "USB\\VID_2F1A&PID_30001&REV_0001,USB\\VID_2F1A&PID_30001", true);
        AddDevice("near-absent.ini", "USB\\VID_2F1A&PID_30011\\OTHER2", "USB\\VID_2F1A&PID_30011", false);
    }
};

TEST_F(SequenceTest, InstallAppliesPresentDevicesAndFlagsAbsentOnesOnly) {
    // The device lines come first and the udev rules line last, printed once for both packages.
    EXPECT_EQ(CaptureOutput([] { InstallDrivers(true); }), INSTALL_LINES + RulesLine(m_root));
    EXPECT_FALSE(InstallFailed());

    // Published names are numbered in install order, so the USB2 package gets oem0.inf and the
    // USB3 package oem1.inf.
    EXPECT_EQ(DeviceValue("usb2-present.ini", "Driver"), "oem0.inf");
    EXPECT_EQ(DeviceValue("u3v-present.ini", "Driver"), "oem1.inf");
    EXPECT_EQ(DeviceValue("u3v-present.ini", "ConfigFlags"), "0");
    // An absent device is only flagged, with 0x20 and no Driver value, whereas a present one gets
    // its driver and keeps ConfigFlags at 0.
    EXPECT_EQ(DeviceValue("u3v-absent.ini", "ConfigFlags"), "0x20");
    EXPECT_EQ(DeviceValue("u3v-absent.ini", "Driver"), "");
    // Ids must match as a whole: a prefix comparison would take PID_30001 for PID_3000 and
    // PID_30011 for PID_3001.
    for (const char* near : {"near-present.ini", "near-absent.ini"}) {
        EXPECT_EQ(DeviceValue(near, "Driver"), "") << near;
        EXPECT_EQ(DeviceValue(near, "ConfigFlags"), "0") << near;
    }
    EXPECT_EQ(Names(m_windows + "/System32/drivers"), (std::vector<std::string>{"u3v.sys", "zvusbcam.sys"}));
    EXPECT_EQ(Record(), "[ZvUSBBase]\n0=oem0.inf\n[ZvU3VBase]\n0=oem1.inf\n");
    // All rules files are joined, so the checks don't depend on which file holds which rule.
    std::string rules;
    for (const std::string& name : Names(m_root + "/etc/udev/rules.d"))
        rules += ReadText(m_root + "/etc/udev/rules.d/" + name);
    EXPECT_NE(rules.find("ATTR{idVendor}==\"2f1a\", ATTR{idProduct}==\"3000\""), std::string::npos) << rules;
    // The INF's compatible id: cameras of every product id.
    EXPECT_NE(rules.find("ENV{ID_USB_INTERFACES}==\"*:ef05??:*\""), std::string::npos) << rules;
}

TEST_F(SequenceTest, ReinstallRecordsOnceAndTwoInfFilesRecordTwoNames) {
    // This second INF names the same camera as the package's own, so the device is updated twice
    // and the same pair of lines appears again. Each INF still gets its own published name.
    WriteText(m_module + "ZvU3VBase/zz.second.inf",
              "[Version]\nClass=Image\n[Manufacturer]\nZ=M,NTamd64\n[M.NTamd64]\nD=I,USB\\VID_2F1A&PID_3000\n");
    const std::string once = CaptureOutput([] { InstallDrivers(false); });
    // The second run finds the packages already stored. The names oem0.inf to oem2.inf are kept,
    // and the record gains no repeats.
    const std::string twice = CaptureOutput([] { InstallDrivers(false); });

    const std::string expected = std::string(INSTALL_LINES) +
                                 "Try Install ZvU3VBase Driver......\n"
                                 "Install Driver Devcie HID : usb\\vid_2f1a&pid_3000\n" + RulesLine(m_root);
    EXPECT_EQ(once, expected);
    EXPECT_EQ(twice, expected);  // the stored copies still update the present devices
    EXPECT_EQ(Record(), "[ZvUSBBase]\n0=oem0.inf\n[ZvU3VBase]\n0=oem1.inf\n1=oem2.inf\n");
    EXPECT_EQ(Names(m_windows + "/inf").size(), 6u);  // three INF copies and their records
    EXPECT_FALSE(InstallFailed());
}

TEST_F(SequenceTest, OnlyAbsentDevicesPrintNoUpdateLine) {
    // near-present.ini remains as the only present device, and no INF matches it, so no device
    // line may appear. The packages are still stored, which is why the rules line is printed.
    for (const char* present : {"u3v-present.ini", "usb2-present.ini"})
        std::remove((m_root + "/devices/" + present).c_str());
    EXPECT_EQ(CaptureOutput([] { InstallDrivers(false); }),
              "Try Install ZvUSBBase Driver......\nTry Install ZvU3VBase Driver......\n" + RulesLine(m_root));
    EXPECT_EQ(DeviceValue("u3v-absent.ini", "ConfigFlags"), "0x20");
}

TEST_F(SequenceTest, UninstallRemovesOwnDevicesThenEveryTraceOfThePackages) {
    // Only prepares the state to be removed; the output itself is checked in the install test.
    CaptureOutput([] { InstallDrivers(true); });
    const std::string removal = CaptureOutput([] { UninstallDrivers(); });

    // For each package the devices go first and the published INF after them. Absent devices are
    // removed as well, here PID_3001 ahead of PID_3000. A filter that was never installed is
    // reported but does not count as a failure.
    EXPECT_EQ(removal,
              "RemoveDevice :usb\\vid_2f1a&pid_0101\\zu0001\n"
              "UinstallDriver oem0.infSuccess!!!!!\n"
              "RemoveDevice :usb\\vid_2f1a&pid_3001\\zv0002\n"
              "RemoveDevice :usb\\vid_2f1a&pid_3000\\zv0001\n"
              "UinstallDriver oem1.infSuccess!!!!!\n"
              "Trying to uninstall 'ms_ZvGVFilter'...\n"
              "...'ms_ZvGVFilter' is not installed\n"
              "...done\n");
    EXPECT_FALSE(InstallFailed());
    // Only the near devices are left, so removal matches whole ids just as installing does.
    EXPECT_EQ(Names(m_root + "/devices"), (std::vector<std::string>{"near-absent.ini", "near-present.ini"}));
    EXPECT_TRUE(Names(m_windows + "/inf").empty());
    EXPECT_TRUE(Names(m_root + "/etc/udev/rules.d").empty());
    EXPECT_TRUE(Names(m_windows + "/System32/drivers").empty());
    EXPECT_TRUE(Names(m_windows + "/System32/DriverStore/FileRepository").empty());
    // The keys stay with empty values, ready for the next install to fill from 0.
    EXPECT_EQ(Record(), "[ZvUSBBase]\n0=\n[ZvU3VBase]\n0=\n");
}

TEST_F(SequenceTest, UninstallWithoutRecordTracesTheStaleNameAndFails) {
    // The record names an INF that the fresh store does not hold. The uninstall must report
    // failure and yet take the name off the record, so that a later run does not stumble over it
    // again.
    WriteText(RecordPath(), "[ZvU3VBase]\n0=oem7.inf\n");
    CaptureOutput([] { UninstallDrivers(); });
    EXPECT_TRUE(InstallFailed());
    EXPECT_EQ(Record(), "[ZvU3VBase]\n0=\n");
}

TEST_F(SequenceTest, CleaningTheStoreRemovesPackagesWithTheInfsThatPointAtThem) {
    CopyPackages("ZvGVFilter");
    // Install puts two INFs in place, but only one of them leads to a stored package; that
    // difference decides what the cleaning below removes.
    CGigESetup filter;
    CaptureOutput([&] { filter.Install(); });
    ASSERT_EQ(Names(m_windows + "/inf").size(), 3u);  // the stored INF, its record and the miniport copy
    const std::string repository = m_windows + "/System32/DriverStore/FileRepository";
    // Shares the INF's name up to the underscore, so the cleaning picks it up, but the subfolder
    // prevents its removal.
    WriteText(repository + "/zvgvfilter.inf_deadbeef/sub/b.sys", "a folder the store did not make");
    // Works from the INF's base name and not from the record, so it also reaches packages that no
    // record mentions.
    filter.CleanDriverStore(filter.InfBaseName());
    // The stored INF and its record are gone. The miniport copy stays because it points at no
    // package.
    EXPECT_EQ(Names(m_windows + "/inf"), std::vector<std::string>{"ZvGVfilter_m.inf"});
    EXPECT_TRUE(Names(m_root + "/etc/udev/rules.d").empty());
    // A package folder holding a folder of its own stays, and the run says it failed.
    EXPECT_EQ(Names(repository), std::vector<std::string>{"zvgvfilter.inf_deadbeef"});
    EXPECT_TRUE(InstallFailed());
}

TEST_F(SequenceTest, DeleteDriverFilesCutsTheBaseNameAtTheFirstDot) {
    const std::string drivers = m_windows + "/System32/drivers/";
    // The contents don't matter, since files are chosen by name. u3v.sys and
    // Msft_Kernel_u3v_01009.Wdf must go; u3v.camera.sys must stay although it starts with u3v.
    for (const char* name : {"u3v.sys", "Msft_Kernel_u3v_01009.Wdf", "u3v.camera.sys", "zvusbcam.sys"})
        WriteText(drivers + name, "x");
    CSetup setup("ZvU3VBase");
    // No install runs here: the package's files are looked up first, and the deletion then works
    // from what was found.
    setup.SearchInfFiles("ZvU3VBase");
    setup.DeleteDriverFiles();
    EXPECT_EQ(Names(drivers), (std::vector<std::string>{"u3v.camera.sys", "zvusbcam.sys"}));
}

// The trailing slash and two folder names are cut: /A/B/C/ loses C and then B, leaving /A. With a
// single level, /A/, nothing is left, and a path without any slash comes back unchanged.
TEST(SuiteRoot, IsTwoLevelsAboveTheProgramFolder) {
    struct CASE {
        const char* module;
        const char* root;
    } cases[] = {
        {"/A/B/C/", "/A"},
        {"/opt/zorvin/Demo/Win64/", "/opt/zorvin"},
        {"/A/", ""},
        {"noslash", "noslash"},
    };
    for (const CASE& c : cases) {
        SetInstallerPlace(c.module, nullptr);
        EXPECT_EQ(GetSuiteRootFolder(), c.root) << c.module;
    }
    // The place is shared by the whole process, so it is reset to keep the last case from leaking
    // into other tests.
    SetInstallerPlace(std::string(), nullptr);
}

}  // namespace

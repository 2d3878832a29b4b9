// The GigE filter package: filter limit, component install and removal, failure notices.
#include <gtest/gtest.h>

#include <filesystem>

#include "GigESetup.h"
#include "InstallerPlatform.h"
#include "InstallerWorld.h"
#include "NetComponent.h"

namespace {

const char* const INSTALL_HEAD = "Try Install GigE Camera Filter Driver......\nTrying to install 'ms_ZvGVFilter'...\n";
const std::string FAILED_HEAD =
    "    The installing of ZvGVFilter failed, so you  will not  open GigE Vision cameras successfully! \n\r \n\r";

class FilterTest : public InstallerWorld {
protected:
    void SetUp() override {
        InstallerWorld::SetUp();
        CopyPackages("ZvGVFilter");
    }
    std::string Registry() const { return ReadText(m_root + "/registry/HKLM.ini"); }
    // A new CGigESetup is built per call, so a second Install in the same test depends on what the
    // first left outside the object, not on its members.
    std::string Install() {
        return CaptureOutput([] { CGigESetup().Install(); });
    }
};

TEST_F(FilterTest, FilterLimitIsRaisedToFourteenAndNeverLowered) {
    // The limit is compared as a number but kept as text: "0xE" is already 14, so it must stay
    // "0xE" and not be rewritten as "14". 8 is below 14 and is replaced; 16 is above it and stays.
    struct CASE {
        const char* before;  // MaxNumFilters line; null: no value
        const char* after;
    } cases[] = {{nullptr, "14"}, {"8", "14"}, {"0xE", "0xE"}, {"16", "16"}};
    for (const CASE& c : cases) {
        // The previous case leaves a value in this file, and the null case needs it to be absent.
        std::remove((m_root + "/registry/HKLM.ini").c_str());
        if (c.before)
            WriteText(m_root + "/registry/HKLM.ini",
                      std::string("[SYSTEM\\CurrentControlSet\\Control\\Network]\nMaxNumFilters=") + c.before + "\n");
        Install();
        EXPECT_EQ(Registry(), std::string("[SYSTEM\\CurrentControlSet\\Control\\Network]\nMaxNumFilters=") + c.after + "\n")
            << (c.before ? c.before : "absent");
    }
}

TEST_F(FilterTest, InstallCopiesRecordsAndAddsTheComponent) {
    EXPECT_EQ(Install(), std::string(INSTALL_HEAD) + "...done\n");
    EXPECT_FALSE(InstallFailed());
    EXPECT_EQ(Record(), "[ZvGVFilter]\n0=oem0.inf\n");
    EXPECT_EQ(ReadText(m_windows + "/inf/ZvGVfilter_m.inf"), ReadText(m_module + "ZvGVFilter/ZvGVfilter_m.inf"));
    EXPECT_EQ(ReadText(m_root + "/netcfg/components.ini"), "[Components]\nms_ZvGVFilter=filter\n");
    EXPECT_TRUE(CGigESetup().IsFilterPresent());
    // The component is still registered here; deleting only the package's own INF from the module
    // folder is enough to turn the answer to false.
    std::remove((m_module + "ZvGVFilter/ZvGVfilter_m.inf").c_str());
    EXPECT_FALSE(CGigESetup().IsFilterPresent());
}

TEST_F(FilterTest, ComponentOutcomesAndTheirNotices) {
    std::string others = "[Components]\n";
    // Creates other0 to other13, fourteen filters, so ours would be the fifteenth and is refused
    // with 0x8004a029.
    for (int i = 0; i < 14; ++i)
        others += "other" + std::to_string(i) + "=filter\n";
    struct CASE {
        const char* name;
        // Runs on an emptied netcfg. The last case creates a directory where components.ini
        // belongs, so the file cannot be written and the install ends in 0x80070005.
        std::function<void()> prepare;
        std::string output;
    } cases[] = {
        {"reboot", [&] { WriteText(m_root + "/netcfg/components.ini", "[Settings]\nNeedsReboot=1\n"); },
         "...done\n*** You need to reboot your computer for this change to take effect ***\n"},
        {"too many filters", [&] { WriteText(m_root + "/netcfg/components.ini", others); },
         "..failed. Error code: 0x8004a029\nWarning！\n" + FAILED_HEAD +
             "Install failed because you install too much filter drivers!please connect to our technical support "
             "engineers.\n"},
        {"folder not writable", [&] { std::filesystem::create_directories(m_root + "/netcfg/components.ini"); },
         "..failed. Error code: 0x80070005\nWarning！\n" + FAILED_HEAD +
             "Install failed because Limited Authority!please connect to our technical support engineers.\n"},
    };
    for (const CASE& c : cases) {
        // Removes the whole tree because a case may leave entries, a reboot setting or a directory
        // in place of the file.
        std::filesystem::remove_all(m_root + "/netcfg");
        c.prepare();
        // The failure flag lives outside the setup object, so it is reset to make the check below
        // speak for this case alone.
        ClearInstallFailure();
        EXPECT_EQ(Install(), INSTALL_HEAD + c.output) << c.name;
        // The expected flag is derived from the text: both error cases contain "failed", while a
        // pending reboot does not and counts as success.
        EXPECT_EQ(InstallFailed(), c.output.find("failed") != std::string::npos) << c.name;
    }
}

TEST_F(FilterTest, LockHeldByAnotherHolderNamesItAndShowsTheNotice) {
    const std::unique_ptr<ZvDriverStore::INetCfgLock> page = m_store->NetCfgLock();
    std::string holder;
    // ASSERT ends the test here, since without the lock held the install below would meet no
    // conflict.
    ASSERT_EQ(page->Acquire(0, "Local Area Connection Properties", holder), ZvDriverStore::S_OK);

    // The first message names the holder as passed to Acquire; the notice after it is chosen by
    // the code 0x8004a024 alone.
    EXPECT_EQ(Install(), std::string(INSTALL_HEAD) +
                             "Could not lock INetcfg, it is already locked by 'Local Area Connection Properties'"
                             "..failed. Error code: 0x8004a024\nWarning！\n" +
                             FAILED_HEAD +
                             "Install failed because you have opened “ocal Area Connection Properties” !\n\r \n\r"
                             "please close it and then reinstall the setup. \n");
    EXPECT_FALSE(Exists(m_root + "/netcfg/components.ini"));
    page->Release();
    // Succeeding after the release also shows that the refused attempt left nothing behind that
    // blocks a retry.
    EXPECT_EQ(Install(), std::string(INSTALL_HEAD) + "...done\n");
}

TEST_F(FilterTest, ComponentIdsThatDoNotFitNeverReachTheConfiguration) {
    // 259 characters is the shortest length refused, as 258 passes below. The empty output shows
    // that the check comes before the "Trying to install" line.
    EXPECT_EQ(CaptureOutput([] { EXPECT_EQ(InstallNetComponent(std::string(259, 'a').c_str()), -2); }), "");
    EXPECT_EQ(CaptureOutput([] { EXPECT_EQ(UninstallNetComponent(std::string(300, 'a').c_str()), -2); }), "");
    EXPECT_EQ(CaptureOutput([] { EXPECT_EQ(InstallNetComponent(nullptr), -3); }), "");
    // Must precede the 258-character install, which gets through to the configuration.
    EXPECT_FALSE(Exists(m_root + "/netcfg"));
    EXPECT_EQ(CaptureOutput([] { EXPECT_EQ(InstallNetComponent(std::string(258, 'a').c_str()), 0); }),
              "Trying to install '" + std::string(258, 'a') + "'...\n...done\n");
}

TEST_F(FilterTest, RemovalOfAComponentNotInstalledStillCleansThePackage) {
    Install();
    // Empties the component list but leaves the package record, so removal finds no component yet
    // still has oem0.inf to take away.
    WriteText(m_root + "/netcfg/components.ini", "[Components]\n");
    // Planted so that the empty inf folder expected below proves the PNF goes along with the INF.
    WriteText(m_windows + "/inf/ZvGVfilter_m.PNF", "precompiled");
    const std::string removal = CaptureOutput([] { CGigESetup().Uninstall(); });
    EXPECT_EQ(removal,
              "Trying to uninstall 'ms_ZvGVFilter'...\n...'ms_ZvGVFilter' is not installed\n...done\n"
              "UinstallDriver oem0.infSuccess!!!!!\n");
    EXPECT_TRUE(Names(m_windows + "/inf").empty());
    EXPECT_TRUE(Names(m_windows + "/System32/DriverStore/FileRepository").empty());
    // The entry keeps its key and loses only its value.
    EXPECT_EQ(Record(), "[ZvGVFilter]\n0=\n");
}

TEST_F(FilterTest, NoticeTextForEveryCode) {
    // Codes from 0x80000000 up are written unsigned and cast because HRESULT is signed. -2 and -3
    // are the values InstallNetComponent returns for an overlong and a null id; 0x80004005 has no
    // text of its own and falls back to one quoting the code.
    struct CASE {
        ZvDriverStore::HRESULT code;
        std::string text;  // after the head
    } cases[] = {
        {static_cast<ZvDriverStore::HRESULT>(0x8004A024u),
         "Install failed because you have opened “ocal Area Connection Properties” !\n\r \n\rplease close it and "
         "then reinstall the setup. "},
        {static_cast<ZvDriverStore::HRESULT>(0x8004A029u),
         "Install failed because you install too much filter drivers!please connect to our technical support "
         "engineers."},
        {static_cast<ZvDriverStore::HRESULT>(0x80070005u),
         "Install failed because Limited Authority!please connect to our technical support engineers."},
        {static_cast<ZvDriverStore::HRESULT>(0x800704C7u),
         "this phenomenon maybe according to antivirus.please close antivirus, reinstall the setup. "},
        {static_cast<ZvDriverStore::HRESULT>(0x800706BEu),
         "this phenomenon maybe according to antivirus.please close antivirus, reinstall the setup. "},
        {-1, "Install failed because Internal error，please connect to our technical support engineers."},
        {-2, "Install failed because Internal error about string，please connect to our technical support engineers."},
        {-3,
         "Install failed because Internal error about the internal function parameter, please connect to our "
         "technical support engineers."},
        {static_cast<ZvDriverStore::HRESULT>(0x80004005u), "Error code:0x80004005,reinstall the setup. "},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(FilterInstallErrorText(c.code), FAILED_HEAD + c.text) << std::hex << c.code;
    // Zero means success, so not even the common head may appear.
    EXPECT_EQ(FilterInstallErrorText(0), "");
    EXPECT_EQ(CaptureOutput([] { ShowFilterInstallError(0); }), "");

    // Comes last because the language setting changes the head as well as the message, and the
    // English cases above would no longer match.
    WriteText(RecordPath(), "[AppConfig]\nLanguage=cn\n");
    EXPECT_EQ(FilterInstallErrorText(0x1234),
              "    ZvGVFilter驱动安装失败，将不能正常进行设备控制！\n\r\n\r错误码:0x1234,卸载安装包并重新安装。");
}

}  // namespace

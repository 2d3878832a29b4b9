/*
 * Builds a throwaway installer environment on disk for each test and offers the file helpers that
 * the tests use to prepare and inspect it. SetUp makes a temporary folder, lays out the suite and
 * the driver root in it, opens a folder-based driver store on that root, and registers the program
 * folder and the store with the installer code. TearDown withdraws that registration before the
 * fixture and its store are destroyed. Device files are written as INI text and read back through
 * the profile-string call.
 */
#include "InstallerWorld.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "InstallerPlatform.h"
#include "os/ProfileString.h"

namespace fs = std::filesystem;

// A missing file reads as an empty string, so a comparison with "" does not prove that the file
// exists. Binary mode keeps \r\n as it is.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the text can be read back
    // straight away.
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string RulesLine(const std::string& root) {
    const std::string rules = root + "/etc/udev/rules.d/70-zorvin-*.rules";
    return "Camera access rules: " + rules + "; to put them in effect: sudo cp " + rules +
           " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=usb "
           "--action=add\n";
}

std::string CaptureOutput(const std::function<void()>& call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
}

void InstallerWorld::SetUp() {
    // A writable array is needed because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/zv-installer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_temp = pattern;
    m_suite = m_temp + "/suite";
    m_module = m_suite + "/Demo/Win64/bin/";
    m_root = m_temp + "/root";
    fs::create_directories(m_module);
    fs::create_directories(m_root);
    std::string reason;
    m_store = ZvDriverStore::OpenFolderDriverStore(m_root, reason);
    ASSERT_TRUE(m_store) << reason;
    m_windows = m_store->WindowsFolder();
    // The installer gets a plain pointer while m_store keeps ownership, so the registration must
    // not outlive the fixture.
    SetInstallerPlace(m_module, m_store.get());
    ClearInstallFailure();
}

void InstallerWorld::TearDown() {
    SetInstallerPlace(std::string(), nullptr);
    std::error_code error;
    fs::remove_all(m_temp, error);
}

void InstallerWorld::CopyPackages(const std::string& folder) {
    fs::copy(std::string(INSTALLER_TEST_DATA) + "/" + folder, m_module + folder, fs::copy_options::recursive);
}

void InstallerWorld::AddDevice(const std::string& file, const std::string& instanceId, const std::string& hardwareIds,
                               bool present, bool rebootOnRemoval) {
    // No Driver key is written, so DeviceValue returns "" for it until an install sets one.
    WriteText(m_root + "/devices/" + file,
              "[Device]\nInstanceId=" + instanceId + "\nHardwareIds=" + hardwareIds + "\nPresent=" +
                  (present ? "1" : "0") + "\nConfigFlags=0\nNeedsRebootOnRemoval=" + (rebootOnRemoval ? "1" : "0") +
                  "\n");
}

std::string InstallerWorld::DeviceValue(const std::string& file, const char* key) const {
    char value[260];
    ZvOS::GetPrivateProfileStringA("Device", key, "", value, sizeof(value), (m_root + "/devices/" + file).c_str());
    return value;
}

// The cameras' udev rules, the README's and those the store generates for a camera package, put
// to Debian's udev: `udevadm test` over emulated USB devices (umockdev gives it their sysfs). USB3
// Vision cameras get the group video and mode 0660, whatever their product id; other devices
// built of interface associations get neither. udevadm runs in a mount namespace of its own, with
// its own rule folder, database and /dev, so the machine's udev sees nothing of it.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driverstore/DriverStore.h"

namespace fs = std::filesystem;

namespace {

using BYTES = std::vector<uint8_t>;
using INTERFACE = std::array<uint8_t, 3>;  // class, subclass, protocol

const char* const SYS_PATH = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1";

struct DEVICE {
    const char* name;
    uint16_t vendor;
    uint16_t product;
    std::vector<INTERFACE> interfaces;
    bool camera;
};

// Every device is built of interface associations (device class 0xEF, subclass 0x02), as USB3
// Vision cameras are.
const DEVICE DEVICES[] = {
    {"camera of a listed product", 0x2F1A, 0x3000, {{0xEF, 0x05, 0x00}, {0xEF, 0x05, 0x01}, {0xEF, 0x05, 0x02}}, true},
    {"camera of another product", 0x2F1A, 0x3999, {{0xEF, 0x05, 0x00}, {0xEF, 0x05, 0x02}}, true},
    {"camera of another maker", 0x1D6B, 0x0107, {{0xEF, 0x05, 0x00}, {0xEF, 0x05, 0x02}}, true},
    {"webcam with microphone", 0x2F1A, 0x3998, {{0x0E, 0x01, 0x00}, {0x0E, 0x02, 0x00}, {0x01, 0x01, 0x00}, {0x01, 0x02, 0x00}}, false},
    {"headset", 0x1D6B, 0x0108, {{0x01, 0x01, 0x00}, {0x01, 0x02, 0x00}, {0x03, 0x00, 0x00}}, false},
};

// What the INF of a camera package lists: one product, and USB3 Vision as compatible id.
const std::string CAMERA_INF =
    "[Version]\nClass=Image\n[Manufacturer]\nM = Models, NTamd64\n[Models.NTamd64]\n"
    "D = I, USB\\VID_2F1A&PID_3000, USB\\Class_EF&SubClass_05\n";

void Put16(BYTES& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Device and configuration descriptor, each interface with one bulk endpoint.
BYTES Descriptors(const DEVICE& device) {
    BYTES bytes{18, 1};
    Put16(bytes, 0x0300);
    bytes.insert(bytes.end(), {0xEF, 0x02, 0x01, 9});
    Put16(bytes, device.vendor);
    Put16(bytes, device.product);
    Put16(bytes, 0x0100);
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    const uint16_t total = static_cast<uint16_t>(9 + device.interfaces.size() * (9 + 7));
    bytes.insert(bytes.end(), {9, 2});
    Put16(bytes, total);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(device.interfaces.size()), 1, 0, 0x80, 50});
    uint8_t number = 0;
    for (const INTERFACE& face : device.interfaces) {
        bytes.insert(bytes.end(), {9, 4, number, 0, 1, face[0], face[1], face[2], 0});
        bytes.insert(bytes.end(), {7, 5, static_cast<uint8_t>(0x81 + number), 2, 0, 4, 0});
        ++number;
    }
    return bytes;
}

std::string UmockdevRecord(const DEVICE& device) {
    std::ostringstream record;
    char ids[64];
    std::snprintf(ids, sizeof(ids), "%04x/%x/100", device.vendor, device.product);
    record << "P: " << std::string(SYS_PATH).substr(4) << "\nN: bus/usb/002/011\nE: SUBSYSTEM=usb\n"
           << "E: DEVTYPE=usb_device\nE: DEVNAME=/dev/bus/usb/002/011\nE: BUSNUM=002\nE: DEVNUM=011\n"
           << "E: MAJOR=189\nE: MINOR=138\nE: PRODUCT=" << ids << "\nA: busnum=2\nA: devnum=11\nA: dev=189:138\n";
    std::snprintf(ids, sizeof(ids), "A: idVendor=%04x\nA: idProduct=%04x\n", device.vendor, device.product);
    record << ids << "A: bDeviceClass=ef\nA: bDeviceSubClass=02\nA: bDeviceProtocol=01\nH: descriptors=";
    for (uint8_t byte : Descriptors(device)) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        record << pair;
    }
    record << "\n";
    return record.str();
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string RunShell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    ::pclose(pipe);
    return output;
}

struct ACCESS {
    std::string group = "none";
    std::string mode = "none";
};

// The group and mode that udev gives the device's node: the last assignment of its rules.
ACCESS AccessBy(const std::string& udevadmOutput) {
    static const std::regex ASSIGNMENT(R"(^\S+: \S+\.rules:\d+ (GROUP|MODE) (\S+)$)");
    ACCESS access;
    std::istringstream lines(udevadmOutput);
    std::string line;
    std::smatch found;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, found, ASSIGNMENT)) (found[1] == "GROUP" ? access.group : access.mode) = found[2];
    }
    return access;
}

// The indented rule lines of the README's section on cameras of the USB bus.
std::string ReadmeRules() {
    std::ifstream readme(ZV_README_PATH);
    std::string line, rules;
    bool inSection = false;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## USB3 Vision cameras on the USB bus";
        if (inSection && line.rfind("    SUBSYSTEM==", 0) == 0) rules += line.substr(4) + "\n";
    }
    return rules;
}

class UdevRulesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
        for (const char* tool : {"/usr/bin/udevadm", "/usr/bin/umockdev-run", "/usr/bin/unshare"})
            ASSERT_EQ(::access(tool, X_OK), 0) << tool << " missing: scripts/setup.sh installs it";
        char pattern[] = "/tmp/zv-udev-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_temp = pattern;
        const group* video = ::getgrnam("video");
        ASSERT_NE(video, nullptr);
        m_videoGroup = std::to_string(video->gr_gid);
    }
    void TearDown() override {
        if (!m_temp.empty()) fs::remove_all(m_temp);
    }

    // The rules the test puts to udev, in a folder of their own.
    std::string Rules() {
        const std::string folder = m_temp + "/rules";
        if (std::string(GetParam()) == "README") {
            const std::string rules = ReadmeRules();
            EXPECT_FALSE(rules.empty()) << "no rule in the README";
            WriteText(folder + "/70-zorvin-u3v.rules", rules);
            return folder;
        }
        WriteText(m_temp + "/package/camera.inf", CAMERA_INF);
        std::string reason, path, name;
        fs::create_directories(m_temp + "/root");
        const auto store = ZvDriverStore::OpenFolderDriverStore(m_temp + "/root", reason);
        EXPECT_TRUE(store) << reason;
        if (!store) return folder;
        EXPECT_EQ(store->CopyOemInf(m_temp + "/package/camera.inf", 0, path, name), 0u);
        fs::create_directories(folder);
        const fs::path generated = fs::path(store->RuleFiles()).parent_path();
        for (const auto& file : fs::directory_iterator(generated)) fs::copy_file(file.path(), folder / file.path().filename());
        return folder;
    }

    ACCESS Test(const std::string& rules, const DEVICE& device) {
        const std::string record = m_temp + "/device.umockdev";
        WriteText(record, UmockdevRecord(device));
        // A machine where no udev daemon ever ran has no /run/udev: the namespace gets a /run of
        // its own and makes it there. -n: mount writes no record under the machine's /run/mount.
        const std::string script =
            "mount -n -t tmpfs zv /etc/udev/rules.d && cp \"$1\"/*.rules /etc/udev/rules.d/ && "
            "mount -n -t tmpfs zv /run && mkdir /run/udev && "
            "mount -n -t tmpfs zv /dev && mknod -m 666 /dev/null c 1 3 && "
            "exec umockdev-run --device \"$2\" -- udevadm test --action=add \"$3\"";
        const std::string output =
            RunShell("unshare -m sh -c '" + script + "' sh " + rules + " " + record + " " + SYS_PATH + " 2>&1");
        EXPECT_NE(output.find("ID_USB_INTERFACES="), std::string::npos) << output;
        return AccessBy(output);
    }

    std::string m_temp;
    std::string m_videoGroup;
};

TEST_P(UdevRulesTest, CamerasAndOnlyCamerasGetTheVideoGroup) {
    const std::string rules = Rules();
    for (const DEVICE& device : DEVICES) {
        const ACCESS access = Test(rules, device);
        if (device.camera) {
            EXPECT_EQ(access.group, m_videoGroup) << device.name;
            EXPECT_EQ(access.mode, "0660") << device.name;
        } else {
            EXPECT_NE(access.group, m_videoGroup) << device.name;
            EXPECT_NE(access.mode, "0660") << device.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, UdevRulesTest, ::testing::Values("README", "Generated"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

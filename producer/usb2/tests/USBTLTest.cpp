// ZvUSBTL.cti through its exported functions: library state and last error, handle checks,
// the system, interface and device modules and the camera port over simulated USB2 cameras.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "USB2Fixture.h"
#include "rkusbbase/RkUSBBase.h"
#include "sim/SimCameraRegisters.h"

using namespace ZvSim;

namespace {

// The escape \xAE ends at the s, which is not a hex digit, so the array holds two raw bytes
// followed by the s. Texts are compared byte for byte.
const char kTooSmall[] = "User\xA1\xAEs Buffer is too small.";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The order of calls matters here: the failures made before GCInitLib are what the record is
// checked for afterwards, and the later cases each replace that record.
TEST_F(USB2Test, LibraryStateAndLastError) {
    GC_ERROR code = 0;
    size_t size = 0;
    EXPECT_EQ(api.GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    // Starts at 3 so that the 0 read back proves the refused call reset the count of entries done.
    size_t entries = 3;
    EXPECT_EQ(api.GCReadPortStacked(nullptr, nullptr, &entries), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(entries, 0u);
    // This is the last failing call before the library starts, so its name is the one the recorded
    // text must carry.
    EXPECT_EQ(api.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    // A successful GCInitLib does not clear the record: the failure from before it is still
    // readable, with its code and the function that raised it.
    const auto recorded = LastError();
    EXPECT_EQ(recorded.first, GC_ERR_NOT_INITIALIZED);
    EXPECT_TRUE(Contains(recorded.second, "{-1002}{GenICam::Client::GCCloseLib:line["));
    EXPECT_TRUE(Contains(recorded.second, "]}{TLError:Please call GCInitLib first}")) << recorded.second;

    // A thread that never failed reads the first record; the size query, an exact buffer and a
    // buffer one byte short.
    std::thread([&] {
        // Starts at -1 so that the 0 expected below can only come from the call. The text has 29
        // characters, and the size query counts the terminator too, which makes 30.
        GC_ERROR fresh = -1;
        size_t needed = 0;
        EXPECT_EQ(api.GCGetLastError(&fresh, nullptr, &needed), GC_ERR_SUCCESS);
        EXPECT_EQ(fresh, 0);
        EXPECT_EQ(needed, 30u);
        std::vector<char> text(needed, 'x');
        // Offers 29 bytes where 30 are needed. The call must fail, write 30 back into the size and
        // leave the buffer alone, which the 'x' shows. The refusal is not recorded either, since
        // the next read still returns the text for code 0.
        size_t shortSize = needed - 1;
        EXPECT_EQ(api.GCGetLastError(&fresh, text.data(), &shortSize), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(shortSize, 30u);
        EXPECT_EQ(text[0], 'x');
        EXPECT_EQ(api.GCGetLastError(&fresh, text.data(), &needed), GC_ERR_SUCCESS);
        EXPECT_STREQ(text.data(), "[0]TLError{No error occurred}");
        EXPECT_EQ(api.GCGetLastError(nullptr, nullptr, &needed), GC_ERR_INVALID_PARAMETER);
        // A failure here stays on this thread.
        EXPECT_EQ(api.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    }).join();
    // The other thread's last failure was GC_ERR_RESOURCE_IN_USE. This thread still sees its own
    // older code, so the record is kept per thread.
    EXPECT_EQ(LastError().first, GC_ERR_NOT_INITIALIZED);

    struct CASE {
        const char* what;
        std::function<GC_ERROR()> call;
        GC_ERROR code;
        const char* text;  // in the last error; null: not recorded
    } cases[] = {
        {"second GCInitLib", [] { return api.GCInitLib(); }, GC_ERR_RESOURCE_IN_USE, "GCInitLib already initialized"},
        {"TLOpen without pointer", [] { return api.TLOpen(nullptr); }, GC_ERR_INVALID_PARAMETER, "Invalid Parameter"},
        {"GCGetInfo 8", [] { size_t s = 0; return api.GCGetInfo(static_cast<TL_INFO_CMD>(8), nullptr, nullptr, &s); },
         GC_ERR_NOT_IMPLEMENTED, "Unsupported GCInfo parameter"},
        {"GCGetInfo -1", [] { size_t s = 0; return api.GCGetInfo(static_cast<TL_INFO_CMD>(-1), nullptr, nullptr, &s); },
         GC_ERR_NOT_IMPLEMENTED, "Unsupported GCInfo parameter"},
        {"GCGetInfo short buffer", [] { char b[4]; size_t s = sizeof(b); return api.GCGetInfo(TL_INFO_ID, nullptr, b, &s); },
         GC_ERR_INVALID_PARAMETER, kTooSmall},
        {"GCGetInfo without size", [] { return api.GCGetInfo(TL_INFO_ID, nullptr, nullptr, nullptr); },
         GC_ERR_INVALID_PARAMETER, "Invalid Point of pSize."},
    };
    // The record is read straight after its call, before the next case overwrites it. The search
    // text includes the opening "{TLError:" and the closing brace, so a message with extra words
    // at either end does not match.
    for (const CASE& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.what;
        const auto error = LastError();
        EXPECT_EQ(error.first, c.code) << c.what;
        EXPECT_TRUE(Contains(error.second, std::string("{TLError:") + c.text + "}")) << c.what << ": " << error.second;
    }

    char id[64], name[64];
    size = sizeof(id);
    ASSERT_EQ(api.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "ZvUSBTL.cti");
    // The returned size includes the terminator: 11 characters and one zero byte give 12, the same
    // as sizeof of the literal.
    EXPECT_EQ(size, sizeof("ZvUSBTL.cti"));
    size = sizeof(name);
    ASSERT_EQ(api.GCGetInfo(TL_INFO_NAME, nullptr, name, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(name, id);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size = sizeof(name);
    ASSERT_EQ(api.GCGetInfo(TL_INFO_TLTYPE, &type, name, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(name, "Custom");
    EXPECT_EQ(type, INFO_DATATYPE_STRING);

    // One system module at a time; the library closes one left open and starts again.
    ASSERT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
    TL_HANDLE second = nullptr;
    EXPECT_EQ(api.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
    // Closing the module frees the single slot, so the TLOpen that follows succeeds where the
    // second one above was refused.
    EXPECT_EQ(api.TLClose(m_tl), GC_ERR_SUCCESS);
    EXPECT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
}

// Null, closed, made-up and wrong-kind handles, for each kind of handle test.
TEST_F(USB2Test, HandleKindsAreCheckedBeforeUse) {
    AddCamera("U2SIM0001");
    OpenInterface();
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, nullptr, 100), GC_ERR_SUCCESS);
    DEV_HANDLE closedDevice = OpenDevice();
    ASSERT_EQ(api.DevClose(closedDevice), GC_ERR_SUCCESS);
    DEV_HANDLE device = OpenDevice();  // may reuse the closed one's address: then that case is left out
    // A readable address that is not null and belongs to no module, so a plain null test would not
    // be enough to refuse it.
    uint64_t madeUp[8] = {};

    // If the second open got the closed device's address, that pointer is a live handle again. The
    // entry then becomes null, and the loop skips a null that is not the one named "null".
    const std::pair<const char*, void*> handles[] = {
        {"null", nullptr}, {"closed", closedDevice == device ? nullptr : closedDevice}, {"made up", madeUp},
    };
    struct KIND {
        const char* function;
        std::function<GC_ERROR(void*)> call;
        void* wrongKind;
        const char* text;
    };
    // Each wrongKind is a live handle of another module. It is null for GCReadPort because system,
    // interface and device handles serve as ports too, so none of them would be wrong there.
    // GCReadPort has two rows because a row checks one piece of text: first the function name,
    // then the message. The spelling must match what the producer returns.
    const KIND kinds[] = {
        {"TLGetInfo", [](void* h) { size_t s = 0; return api.TLGetInfo(h, TL_INFO_ID, nullptr, nullptr, &s); }, m_if,
         "{-1006}{GenICam::Client::TypeCast:line["},
        {"IFGetInfo", [](void* h) { size_t s = 0; return api.IFGetInfo(h, INTERFACE_INFO_ID, nullptr, nullptr, &s); },
         m_tl, "{TLError:Invalid handle.}"},
        {"DevGetInfo", [](void* h) { size_t s = 0; return api.DevGetInfo(h, DEVICE_INFO_ID, nullptr, nullptr, &s); },
         m_if, "{TLError:Invalid handle.}"},
        {"DSGetInfo", [](void* h) { size_t s = 0; return api.DSGetInfo(h, STREAM_INFO_ID, nullptr, nullptr, &s); },
         device, "{TLError:Invalid handle.}"},
        {"GCReadPort", [](void* h) { uint32_t v; size_t s = 4; return api.GCReadPort(h, 0, &v, &s); }, nullptr,
         "{GenICam::Client::GCReadPort:line["},
        {"GCReadPort", [](void* h) { uint32_t v; size_t s = 4; return api.GCReadPort(h, 0, &v, &s); }, nullptr,
         "{TLError:Invilid Port Handle}"},
        {"EventKill", [](void* h) { return api.EventKill(h); }, device, "{TLError:Invilid Event Handle}"},
        {"IFClose", [](void* h) { return api.IFClose(h); }, device, "{TLError:Invalid handle.}"},
        {"DevClose", [](void* h) { return api.DevClose(h); }, m_if, "{TLError:Invalid handle.}"},
        {"TLClose", [](void* h) { return api.TLClose(h); }, device, "{TLError:Invalid handle.}"},
    };
    for (const KIND& kind : kinds) {
        std::vector<std::pair<const char*, void*>> tried(std::begin(handles), std::end(handles));
        if (kind.wrongKind != nullptr) tried.emplace_back("wrong kind", kind.wrongKind);
        for (const auto& handle : tried) {
            if (handle.second == nullptr && std::strcmp(handle.first, "null") != 0) continue;
            EXPECT_EQ(kind.call(handle.second), GC_ERR_INVALID_HANDLE) << kind.function << " " << handle.first;
            EXPECT_TRUE(Contains(LastText(), kind.text)) << kind.function << " " << handle.first << ": " << LastText();
        }
    }
    // The modules refused as the wrong kind are untouched.
    EXPECT_EQ(ReadU32(Port(device), CSimCamera::FEATURE_BASE + Reg::WIDTH), 640u);
}

// Follows the interface list from empty to filled, checking at each stage that the C functions and
// the system port's registers tell the same story.
TEST_F(USB2Test, SystemModuleListsTheBaseLibrary) {
    OpenSystem();
    // Starts at 9 so that a count of 0 is known to have been written by the call.
    uint32_t count = 9;
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ReadWord(0x804), 0u);
    EXPECT_EQ(ReadString(0x81C, 64), std::string(64, '\0'));
    size_t size = 0;
    // Opening the system does not fill the list, so even index 0 is out of range until the first
    // update.
    EXPECT_EQ(api.TLGetInterfaceID(m_tl, 0, nullptr, &size), GC_ERR_INVALID_PARAMETER);

    bool8_t changed = 0;
    ASSERT_EQ(api.TLUpdateInterfaceList(m_tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(api.TLGetInterfaceID(m_tl, 0, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof("RkUSBBase"));
    std::vector<char> id(size);
    ASSERT_EQ(api.TLGetInterfaceID(m_tl, 0, id.data(), &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id.data(), "RkUSBBase");
    EXPECT_EQ(ReadWord(0x804), 1u);
    // The register is compared over its full 64 bytes: 9 characters of the name and 55 zeros.
    // Stray bytes behind the name would fail the test.
    EXPECT_EQ(ReadString(0x81C, 64), "RkUSBBase" + std::string(55, '\0'));
    char display[128];
    size = sizeof(display);
    ASSERT_EQ(api.TLGetInterfaceInfo(m_tl, "RkUSBBase", INTERFACE_INFO_DISPLAYNAME, nullptr, display, &size),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(display, "USB2.0 Interface");

    // A refused selector fails and keeps the index it had, so later reads do not fail again.
    EXPECT_EQ(WriteWord(0x808, 5), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Interface Index is Invalid}")) << LastText();
    EXPECT_EQ(ReadWord(0x808), 0u);
    ASSERT_EQ(api.TLUpdateInterfaceList(m_tl, &changed, 0), GC_ERR_SUCCESS);
    // The same single interface was found again, so nothing is reported as changed.
    EXPECT_EQ(changed, 0);

    const struct {
        uint64_t address;
        size_t size;
        std::string text;
    } identity[] = {
        {0x000, 64, "ZvUSBTL.cti"}, {0x600, 64, "USB2.0 TL"}, {0x6A0, 32, "TRELK Ombrasite"},
        {0x500, 128, "TRELK Ombrasite USB2.0 TransportLayer"}, {0x660, 64, "Custom"}, {0x640, 32, "1.0.1603.8091"},
    };
    // Each text must be padded with zeros to the width of its register; "USB2.0 TL" is 9
    // characters, so 55 zeros follow in a field of 64.
    for (const auto& field : identity)
        EXPECT_EQ(ReadString(field.address, field.size), field.text + std::string(field.size - field.text.size(), '\0'));
    const uint32_t versions[] = {1, 3, 1, 0, 0};
    // The five values are consecutive 32-bit words, from 0x6E0 up to 0x6F0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadWord(0x6E0 + 4 * i), versions[i]);
}

// A read of an update command (the system's 0x800, the interface's 0x300) runs that update, as a
// write does, and reads 0: a camera plugged or pulled shows in the list after the read.
TEST_F(USB2Test, ReadingAnUpdateCommandUpdatesItsList) {
    AddCamera("U2SIM0001");
    OpenSystem();
    uint32_t count = 9;
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ReadWord(0x800), 0u);
    EXPECT_EQ(ReadWord(0x804), 1u);
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    // No TLUpdateInterfaceList was called in this test. The interface can be opened because the
    // register read above already filled the list.
    ASSERT_EQ(api.TLOpenInterface(m_tl, "RkUSBBase", &m_if), GC_ERR_SUCCESS) << LastText();
    ASSERT_EQ(api.IFGetNumDevices(m_if, &count), GC_ERR_SUCCESS);
    // The camera was plugged in before the interface was opened, yet the count is 0: opening does
    // not search for devices, only an update does.
    EXPECT_EQ(count, 0u);

    // Reads the command register first, which runs the update, and then asks for the count in two
    // ways. The function and register 0x308 must agree; 99 shows that the function wrote its
    // answer.
    const auto devicesAfterRead = [&] {
        EXPECT_EQ(ReadU32(m_if, 0x300), 0u);
        uint32_t devices = 99;
        EXPECT_EQ(api.IFGetNumDevices(m_if, &devices), GC_ERR_SUCCESS);
        EXPECT_EQ(ReadU32(m_if, 0x308), devices);
        return devices;
    };
    EXPECT_EQ(devicesAfterRead(), 1u);
    // Updating the interface's devices leaves the system's interface entry as it was.
    EXPECT_EQ(ReadString(0x81C, 64), "RkUSBBase" + std::string(55, '\0'));
    AddCamera("U2SIM0002");
    EXPECT_EQ(devicesAfterRead(), 2u);
    USB2RemoveAllCameras();
    EXPECT_EQ(devicesAfterRead(), 0u);
}

// Every module's URL through the port: the size query, an exact buffer and one byte short.
TEST_F(USB2Test, URLsOfEveryModule) {
    AddCamera("U2SIM0001");
    OpenInterface();
    DEV_HANDLE device = OpenDevice();
    PORT_HANDLE port = Port(device);
    // The camera's URL gives the length of its description in hex without a prefix, so 4096 bytes
    // would appear as 1000. It is taken from the simulated camera, so the test holds when the
    // description changes.
    const std::string xmlSize = [] {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%zx", USB2Camera(0)->Camera().DescriptionXml().size());
        return std::string(hex);
    }();
    // For the three modules the prefix stops after the address, which leaves the length of their
    // XML open. For the camera it also covers the length.
    const struct {
        const char* module;
        void* handle;
        std::string prefix;
    } urls[] = {
        {"system", m_tl, "Local:ZvUSBTL_System_Version_1_0_2.xml;900;"},
        {"interface", m_if, "Local:ZvUSBTL_Interface_Version_1_0_9.xml;700;"},
        {"device", device, "Local:ZvUSBTL_Device_Version_1_0_9.xml;500;"},
        {"camera", port, "Local:RkDEV.xml;20000;" + xmlSize},
    };
    for (const auto& u : urls) {
        size_t size = 0;
        ASSERT_EQ(api.GCGetPortURL(u.handle, nullptr, &size), GC_ERR_SUCCESS) << u.module;
        std::vector<char> url(size, 'x');
        // One byte less would still hold the text and a single terminator, but the call must
        // refuse it, because the size it asks for counts two zero bytes.
        size_t shortSize = size - 1;
        EXPECT_EQ(api.GCGetPortURL(u.handle, url.data(), &shortSize), GC_ERR_INVALID_PARAMETER) << u.module;
        EXPECT_TRUE(Contains(LastText(), kTooSmall)) << u.module << ": " << LastText();
        ASSERT_EQ(api.GCGetPortURL(u.handle, url.data(), &size), GC_ERR_SUCCESS) << u.module;
        EXPECT_EQ(url[size - 1], '\0');
        EXPECT_EQ(url[size - 2], '\0');
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // URL begins with the prefix.
        EXPECT_EQ(std::string(url.data()).rfind(u.prefix, 0), 0u) << url.data();
        EXPECT_EQ(std::strlen(url.data()) + 2, size) << u.module;
    }
}

// Uses two cameras so that answers for the second can be told from the first, by ID through
// IFGetDeviceInfo and by index through the selector register.
TEST_F(USB2Test, InterfaceListsAndDescribesTheCameras) {
    AddCamera("U2SIM0001");
    AddCamera("U2SIM0002");
    OpenInterface();
    bool8_t changed = 0;
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, &changed, 100), GC_ERR_SUCCESS);
    // The same two cameras are found again, so the second update reports no change.
    EXPECT_EQ(changed, 0);
    uint32_t count = 0;
    ASSERT_EQ(api.IFGetNumDevices(m_if, &count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 2u);
    char id[64];
    size_t size = sizeof(id);
    ASSERT_EQ(api.IFGetDeviceID(m_if, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "ZvSimU2(U2SIM0001)");
    // With two cameras the valid indexes are 0 and 1, so 2 is the first one refused, and the text
    // names it.
    EXPECT_EQ(api.IFGetDeviceID(m_if, 2, id, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Contains(LastText(), "{TLError: Invalid Device Index 2}")) << LastText();

    const struct {
        DEVICE_INFO_CMD command;
        const char* text;
    } texts[] = {{DEVICE_INFO_VENDOR, "Zorvin"}, {DEVICE_INFO_MODEL, "ZvSimU2"}, {DEVICE_INFO_TLTYPE, "Custom"},
                 {DEVICE_INFO_DISPLAYNAME, "ZvSimU2 U2SIM0002"}, {DEVICE_INFO_ID, "ZvSimU2(U2SIM0002)"},
                 {DEVICE_INFO_SERIAL_NUMBER, "U2SIM0002"}};
    // Asks for the second camera by ID. An answer taken from the first entry would show U2SIM0001
    // in the display name, ID or serial number.
    for (const auto& t : texts) {
        char value[128];
        size = sizeof(value);
        ASSERT_EQ(api.IFGetDeviceInfo(m_if, "ZvSimU2(U2SIM0002)", t.command, nullptr, value, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(value, t.text);
    }
    int32_t status = 0;
    size = sizeof(status);
    ASSERT_EQ(api.IFGetDeviceInfo(m_if, "ZvSimU2(U2SIM0001)", DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size),
              GC_ERR_SUCCESS);
    // Neither camera has been opened in this test, so the status is still read-write.
    EXPECT_EQ(status, DEVICE_ACCESS_STATUS_READWRITE);
    // What a USB2 camera does not have is not implemented, with the command in the text.
    for (DEVICE_INFO_CMD missing : {DEVICE_INFO_USER_DEFINED_NAME, DEVICE_INFO_VERSION, DEVICE_INFO_TIMESTAMP_FREQUENCY}) {
        char value[128];
        size = sizeof(value);
        EXPECT_EQ(api.IFGetDeviceInfo(m_if, "ZvSimU2(U2SIM0002)", missing, nullptr, value, &size),
                  GC_ERR_NOT_IMPLEMENTED);
        EXPECT_TRUE(Contains(LastText(), "INFO ID " + std::to_string(missing) + " is out of range")) << LastText();
    }

    // The selected-device registers, and a refused selector that keeps its index.
    const auto read = [&](uint64_t address, size_t length) {
        // The filler is not zero, so bytes the call leaves unwritten would show up in the result.
        // Returning through c_str() cuts the text at the first zero and drops the padding.
        std::string bytes(length, '\xEE');
        EXPECT_EQ(api.GCReadPort(m_if, address, &bytes[0], &length), GC_ERR_SUCCESS);
        return std::string(bytes.c_str());
    };
    uint32_t value = 1;
    size = 4;
    ASSERT_EQ(api.GCWritePort(m_if, 0x30C, &value, &size), GC_ERR_SUCCESS);
    // The selector counts from 0, so writing 1 makes these registers describe the second camera.
    EXPECT_EQ(read(0x400, 64), "ZvSimU2(U2SIM0002)");
    EXPECT_EQ(read(0x544, 16), "U2SIM0002");
    value = 7;
    EXPECT_EQ(api.GCWritePort(m_if, 0x30C, &value, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Devcie Index is Invalid}")) << LastText();
    size = 4;
    ASSERT_EQ(api.GCReadPort(m_if, 0x30C, &value, &size), GC_ERR_SUCCESS);
    // The variable held the refused 7 before this read, so 1 shows that the register kept its
    // earlier index.
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(read(0x400, 64), "ZvSimU2(U2SIM0002)");

    // No camera left: the list empties and the selected-device registers clear.
    USB2RemoveAllCameras();
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    size = 4;
    ASSERT_EQ(api.GCReadPort(m_if, 0x308, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(read(0x400, 64), "");
}

// Walks one camera through refused, successful, repeated and failing opens. The count of open
// camera handles is checked along the way, because a failed or closed device must not keep its
// camera open.
TEST_F(USB2Test, OpenRules) {
    AddCamera("U2SIM0001");
    OpenInterface();
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, nullptr, 100), GC_ERR_SUCCESS);
    DEV_HANDLE device = nullptr;
    // The accepted flags run from read-only (2) to exclusive (4), so these two lie just outside
    // that range. The ID is a valid one, which leaves the flag as the only reason to refuse.
    for (int flags : {1, 5}) {
        EXPECT_EQ(api.IFOpenDevice(m_if, "ZvSimU2(U2SIM0001)", static_cast<DEVICE_ACCESS_FLAGS>(flags), &device),
                  GC_ERR_INVALID_PARAMETER)
            << flags;
    }
    EXPECT_EQ(api.IFOpenDevice(m_if, "ZvSimU2(nobody)", DEVICE_ACCESS_CONTROL, &device), GC_ERR_INVALID_ID);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Invalid Device ID ZvSimU2(nobody)}")) << LastText();

    device = OpenDevice();
    // Goes into its own variable, so the handle from the first open stays at hand for the DevClose
    // below.
    DEV_HANDLE again = nullptr;
    EXPECT_EQ(api.IFOpenDevice(m_if, "ZvSimU2(U2SIM0001)", DEVICE_ACCESS_CONTROL, &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Device already open}"));
    ASSERT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    EXPECT_EQ(USB2OpenHandleCount(), 0u) << "closing the device closes the camera";

    // A camera plugged in after the last update opens: the open updates once.
    AddCamera("U2SIM0003");
    // The list was last updated before this camera was added, so its ID is not in it yet. The open
    // has to refresh the list itself to find it.
    DEV_HANDLE late = OpenDevice("ZvSimU2(U2SIM0003)", DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(late, nullptr);
    char id[64];
    size_t size = sizeof(id);
    ASSERT_EQ(api.DevGetInfo(late, DEVICE_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "ZvSimU2(U2SIM0003)");
    uint32_t streams = 0;
    ASSERT_EQ(api.DevGetNumDataStreams(late, &streams), GC_ERR_SUCCESS);
    EXPECT_EQ(streams, 1u);
    size = sizeof(id);
    ASSERT_EQ(api.DevGetDataStreamID(late, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "DataStream0");
    DS_HANDLE stream = nullptr;
    EXPECT_EQ(api.DevOpenDataStream(late, "DataStream0", &stream), GC_ERR_SUCCESS) << LastText();
    EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);

    // A base library that refuses the description size fails the open with its own text.
    USB2FailCalls(USB2_CALL::GetParam, WN_ERR_DISCONNECTED);
    // U2SIM0001 was closed above, so this open is not refused as already open and gets as far as
    // the failing library call. The function returns the general GC_ERR_ERROR; the library's own
    // number, 6, appears only in the text.
    EXPECT_EQ(api.IFOpenDevice(m_if, "ZvSimU2(U2SIM0001)", DEVICE_ACCESS_CONTROL, &device), GC_ERR_ERROR);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Base DLL error: [6] Device disconnected}")) << LastText();
    EXPECT_EQ(USB2OpenHandleCount(), 1u) << "only the late camera is open";
}

// Values written through the port are checked on the simulated camera itself, and the library's
// call counts show which requests were refused before reaching it.
TEST_F(USB2Test, CameraPortReadsAndWritesTheCamera) {
    auto camera = AddCamera("U2SIM0001");
    auto second = AddCamera("U2SIM0002");
    OpenInterface();
    PORT_HANDLE port = Port(OpenDevice());
    EXPECT_EQ(WriteU32(port, CSimCamera::FEATURE_BASE + Reg::WIDTH, 320), GC_ERR_SUCCESS);
    // Looks at the camera's own state instead of reading back through the port, so a value merely
    // remembered by the producer would not pass.
    EXPECT_EQ(camera->Camera().Width(), 320u);
    EXPECT_EQ(ReadU32(port, CSimCamera::FEATURE_BASE + Reg::HEIGHT), 480u);
    // The camera's refusal keeps its own number (0x8004), the library's text with it.
    EXPECT_EQ(WriteU32(port, CSimCamera::FEATURE_BASE + Reg::SENSOR_WIDTH, 1), 0x8004);
    // The text gives the status in decimal: 32772 is 0x8004.
    EXPECT_TRUE(Contains(LastText(), "{TLError:Base DLL error: [32772] Camera: register is read-only}")) << LastText();

    // The description the URL names.
    const std::string xml = camera->Camera().DescriptionXml();
    std::string read(xml.size(), '\0');
    size_t size = read.size();
    // Fetches the whole description in one call from 0x20000, the address given in the camera's
    // URL.
    ASSERT_EQ(api.GCReadPort(port, 0x20000, &read[0], &size), GC_ERR_SUCCESS);
    EXPECT_EQ(read, xml);

    // Addresses that pass 4 GiB are refused before the library is called.
    const uint32_t reads = USB2CallCount(USB2_CALL::GetParam);
    // The first address starts beyond 4 GiB and, cut to 32 bits, would turn into a small,
    // plausible one. The second starts below the limit but its 8 bytes end at 0x100000004. The
    // third lies near the top of the 64-bit range.
    const struct {
        uint64_t address;
        size_t size;
    } beyond[] = {{0x100000000ull + Reg::WIDTH, 4}, {0xFFFFFFFCull, 8}, {0xFFFFFFFFFFFFFFF0ull, 4}};
    for (const auto& b : beyond) {
        std::vector<uint8_t> bytes(b.size);
        size = b.size;
        EXPECT_EQ(api.GCReadPort(port, b.address, bytes.data(), &size), GC_ERR_INVALID_ADDRESS) << b.address;
        size = b.size;
        EXPECT_EQ(api.GCWritePort(port, b.address, bytes.data(), &size), GC_ERR_INVALID_ADDRESS) << b.address;
    }
    // The count has not moved, so none of the refused reads got as far as the library.
    EXPECT_EQ(USB2CallCount(USB2_CALL::GetParam), reads);

    // A read-only device reads, and refuses writes without calling the library.
    PORT_HANDLE readOnly = Port(OpenDevice("ZvSimU2(U2SIM0002)", DEVICE_ACCESS_READONLY));
    const uint32_t writes = USB2CallCount(USB2_CALL::SetParam);
    EXPECT_EQ(WriteU32(readOnly, CSimCamera::FEATURE_BASE + Reg::WIDTH, 64), GC_ERR_ACCESS_DENIED);
    EXPECT_TRUE(Contains(LastText(), "Access Denied,because the current OpenFlag is READONLY!"));
    size = 4;
    // On the same read-only device a null buffer gives GC_ERR_INVALID_PARAMETER, not
    // GC_ERR_ACCESS_DENIED, so the arguments are checked before the access mode.
    EXPECT_EQ(api.GCWritePort(readOnly, 0, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(USB2CallCount(USB2_CALL::SetParam), writes);
    // This camera still has its starting width of 640. The refused write of 64 left no trace, and
    // the 320 written earlier went to the other camera.
    EXPECT_EQ(ReadU32(readOnly, CSimCamera::FEATURE_BASE + Reg::WIDTH), 640u);

    // Stacked access counts the entries done.
    uint32_t values[2] = {};
    // The first entry is good and the second lies beyond 4 GiB. The call fails with the second
    // entry's error, while the count drops from 2 to 1 and the first value is still delivered.
    PORT_REGISTER_STACK_ENTRY entries[2] = {{CSimCamera::FEATURE_BASE + Reg::WIDTH, &values[0], 4},
                                            {0x100000000ull, &values[1], 4}};
    size_t count = 2;
    EXPECT_EQ(api.GCReadPortStacked(port, entries, &count), GC_ERR_INVALID_ADDRESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(values[0], 320u);
    count = 0;
    // An empty stack is refused as a bad parameter; it does not count as a success with nothing to
    // do.
    EXPECT_EQ(api.GCReadPortStacked(port, entries, &count), GC_ERR_INVALID_PARAMETER);
}

// A consumer's thread keeps reading the camera while another closes the device: the reads end
// with -1006 once the close has run, never on a destroyed module.
TEST_F(USB2Test, PortCallsRaceADeviceClose) {
    AddCamera("U2SIM0001");
    OpenInterface();
    DEV_HANDLE device = OpenDevice();
    PORT_HANDLE port = Port(device);
    // The device is closed only after one read has returned, so the close meets a reader that is
    // already running.
    std::atomic<bool> started{false};
    std::atomic<GC_ERROR> last{GC_ERR_SUCCESS};
    std::thread reader([&] {
        // Only a failing read ends this loop. If the close left the port usable, the join below
        // would wait forever.
        for (;;) {
            uint32_t value = 0;
            size_t size = 4;
            const GC_ERROR result = api.GCReadPort(port, CSimCamera::FEATURE_BASE + Reg::WIDTH, &value, &size);
            started = true;
            if (result != GC_ERR_SUCCESS) {
                last = result;
                return;
            }
        }
    });
    while (!started) std::this_thread::yield();
    EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    reader.join();
    // The result is read after the join, so the reader has already stored the code it stopped on.
    EXPECT_EQ(last.load(), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(USB2OpenHandleCount(), 0u);
}

// The image-processing library reads its folder from Rk_QmImageProcEnvPath. The producer sets it
// once as it is loaded (a setenv at a device open raced other threads' reads of the environment):
// unset or empty it becomes "c:\", any other value stays. Each case loads the producer in a fresh
// process, this test program run again for the probe below.
TEST(USB2ProducerLoad, SetsTheImageProcessingFolderWhenAbsent) {
    const struct {
        const char* before;  // null: unset
        const char* after;
    } cases[] = {{nullptr, "c:\\"}, {"", "c:\\"}, {"/opt/qm", "/opt/qm"}};
    for (const auto& c : cases) {
        std::vector<std::string> variables;
        // Copies this process's environment without the variable under test, so each case decides
        // its value alone. The 22 characters compared include the equals sign, so a longer name
        // that merely starts the same is kept.
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "Rk_QmImageProcEnvPath=", 22) != 0) variables.push_back(*entry);
        if (c.before != nullptr) variables.push_back(std::string("Rk_QmImageProcEnvPath=") + c.before);
        // Carries the expected value to the child and also switches the probe on; without it the
        // probe skips itself.
        variables.push_back(std::string("ZV_LOAD_PROBE_EXPECT=") + c.after);
        std::vector<char*> envp;
        // The pointers are taken only once the list of strings is complete, because adding another
        // string could move the earlier ones and leave pointers to freed memory.
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        // This path names the running program, so the child is this same test binary. The arrays
        // are writable because argv takes pointers to non-const characters.
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=USB2ProducerLoadProbe.*";
        char* argv[] = {self, filter, nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended normally, so a child killed by a
        // signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (c.before ? c.before : "unset");
    }
}

TEST(USB2ProducerLoadProbe, FolderAfterLoadingTheProducer) {
    const char* expected = std::getenv("ZV_LOAD_PROBE_EXPECT");
    if (expected == nullptr) GTEST_SKIP() << "run by USB2ProducerLoad";
    // The library's load-time code runs before dlopen returns, so the variable can be checked
    // straight afterwards. That code runs only on the first load into a process, which is why each
    // case needs a new one.
    void* producer = dlopen(ZV_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(producer, nullptr) << dlerror();
    const char* value = std::getenv("Rk_QmImageProcEnvPath");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, expected);
    dlclose(producer);
}

// A device open leaves the environment as it is.
TEST_F(USB2Test, DeviceOpenLeavesTheEnvironmentAlone) {
    AddCamera("U2SIM0001");
    OpenInterface();
    // The cast gives all three items one type; a bare nullptr beside string literals would leave
    // the loop's list without a common type.
    for (const char* before : {static_cast<const char*>(nullptr), "", "/opt/qm"}) {
        if (before == nullptr) unsetenv("Rk_QmImageProcEnvPath");
        else setenv("Rk_QmImageProcEnvPath", before, 1);
        // The variable is changed after the interface is open, when the producer is already
        // loaded, so only the device open could alter it now. An empty value has to stay empty
        // here, unlike at load.
        DEV_HANDLE device = OpenDevice();
        const char* value = std::getenv("Rk_QmImageProcEnvPath");
        EXPECT_EQ(before == nullptr, value == nullptr);
        if (before != nullptr && value != nullptr) {
            EXPECT_STREQ(value, before);
        }
        // Without this close the next round's open would be refused, since the device would still
        // be open.
        ASSERT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    }
    // The last round leaves "/opt/qm" set, and the environment is shared with the tests that
    // follow.
    unsetenv("Rk_QmImageProcEnvPath");
}

TEST_F(USB2Test, ClosingTheLibraryClosesEverything) {
    AddCamera("U2SIM0001");
    OpenInterface();
    DEV_HANDLE device = OpenDevice();
    EXPECT_EQ(USB2OpenHandleCount(), 1u);
    // Neither the device, the interface nor the system is closed first; this one call has to
    // release the camera as well.
    ASSERT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(USB2OpenHandleCount(), 0u);
    // The library is started again so that the refusal below is about the old handle and not about
    // an uninitialised library.
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    size_t size = 0;
    EXPECT_EQ(api.DevGetInfo(device, DEVICE_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_HANDLE);
}

}  // namespace

// The camera's port through the exports: register access in pieces, the description behind the
// SHA-1-checked cache file, the user-name write and the colour-correction block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "CameraFixture.h"
#include "os/Win32.h"

namespace {

// A write here has to be printable 7-bit text of at most 64 bytes; it renames the camera and is
// refused under read-only access.
constexpr uint64_t kUserName = ZvSim::U3VReg::ABRM_USER_DEFINED_NAME;
// A read here yields an HGLOBAL that leads to a prepared block of tables, not the bytes of a
// register.
constexpr uint64_t kColor = ZvSim::U3VReg::VENDOR_COLOR_CORRECTION;

std::string HexDigest(const uint8_t* digest) {
    // Twenty digest bytes give 40 hex digits plus the terminator. Each snprintf may write 3
    // characters, and its zero is overwritten by the next pair; the last pair fills positions 38
    // and 39 and leaves the zero at 40.
    char text[41] = {};
    for (int i = 0; i < 20; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// A path that cannot be opened gives an empty string. Opening follows symbolic links, so equal
// content alone does not prove that the path is a regular file.
std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on. An existing file is truncated, and a link is written through to its target.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// lstat looks at the link itself where stat would follow it. A missing path counts as no link.
bool IsSymlink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

// Plugs in one simulated camera and works out where its description would be cached. The tests
// open the camera themselves, so they can prepare faults or files first, and they judge by the
// simulator's command counter whether an answer came from the camera or from the host.
class DevicePortTest : public CameraTest {
protected:
    // The cache file is named after the SHA-1 of the description, 40 hex digits and ".cache", so
    // the tests can plant or inspect it without asking the library for its name.
    void SetUp() override {
        CameraTest::SetUp();
        AddCameras(1);
        m_camera = m_cameras[0];
        m_xml = m_camera->Camera().DescriptionXml();
        m_cacheFile = m_cacheDir + "/" + HexDigest(m_camera->Camera().DescriptionSha1()) + ".cache";
    }

    // The description read at its start address, and the commands it cost the camera.
    std::pair<GC_ERROR, uint32_t> ReadDescription(std::string& bytes, size_t size) {
        bytes.assign(size, '\0');
        // The counter runs on over the camera's life, so only the difference tells what this read
        // cost. Zero means that the camera was not asked.
        const uint32_t before = m_camera->CommandCount();
        const GC_ERROR result = api.GCReadPort(m_port, ZvSim::U3VReg::DESCRIPTION_FILE, &bytes[0], &size);
        // The call rewrites size with the length it delivered. A buffer 10 bytes longer than the
        // XML therefore shrinks to the XML itself and can be compared directly.
        bytes.resize(size);
        return {result, m_camera->CommandCount() - before};
    }

    // The size is passed separately because the call rewrites it and callers check what is left in
    // it. It must not exceed bytes.size() on entry.
    GC_ERROR WriteName(const std::string& bytes, size_t* size) {
        return api.GCWritePort(m_port, kUserName, bytes.data(), size);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    std::string m_xml;
    std::string m_cacheFile;
};

TEST_F(DevicePortTest, RegistersAreReadAndWrittenInPieces) {
    OpenFirstCamera();
    std::string bytes(5000, '\0');  // several acknowledges of at most 1012 bytes
    size_t size = bytes.size();
    // Starting one byte past the description's start proves that the pieces are joined correctly
    // from an odd address too: 5000 bytes are four pieces of 1012 and one of 952.
    ASSERT_EQ(api.GCReadPort(m_port, ZvSim::U3VReg::DESCRIPTION_FILE + 1, &bytes[0], &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 5000u);
    // This needs a description of at least 5001 bytes; with a shorter one substr would return less
    // than 5000 and the comparison would fail.
    EXPECT_EQ(bytes, m_xml.substr(1, 5000));

    const std::string name = "front camera";
    // The terminator is written too: 12 characters and the zero make 13 bytes. The string built
    // from name.c_str() with that length includes the zero.
    size = name.size() + 1;
    ASSERT_EQ(WriteName(std::string(name.c_str(), size), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(m_camera->Camera().UserDefinedName(), name);
}

TEST_F(DevicePortTest, DescriptionURLNamesTheManifestEntry) {
    OpenFirstCamera();
    uint32_t count = 0;
    EXPECT_EQ(api.GCGetNumPortURLs(m_port, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    char url[512] = {};
    size_t size = 0;
    // A null buffer asks only for the size needed. The two calls after it show that this size is
    // exact: one byte less is refused, the size itself is enough.
    ASSERT_EQ(api.GCGetPortURL(m_port, nullptr, &size), GC_ERR_SUCCESS);
    const size_t needed = size;
    size = needed - 1;
    EXPECT_EQ(api.GCGetPortURL(m_port, url, &size), GC_ERR_BUFFER_TOO_SMALL);
    size = needed;
    ASSERT_EQ(api.GCGetPortURL(m_port, url, &size), GC_ERR_SUCCESS);
    const auto version = ZvSim::CSimCamera::DescriptionFileVersion();
    char expected[512];
    // The address and length fields are hexadecimal without a prefix, so a description of 65536
    // bytes would end the URL in ";10000".
    std::snprintf(expected, sizeof(expected), "Local:ZvU3VTL_Device_Version_%u_%u_%u.xml;1000000;%zX", version.Major,
                  version.Minor, version.SubMinor, m_xml.size());
    EXPECT_STREQ(url, expected);
    // strlen counts neither of the two closing zeros: one ends the URL, the other ends the list of
    // URLs.
    EXPECT_EQ(needed, std::strlen(expected) + 2);

    uint8_t digest[20] = {};
    size = sizeof(digest);
    INFO_DATATYPE type = 0;
    ASSERT_EQ(api.GCGetPortURLInfo(m_port, 0, URL_INFO_FILE_SHA1_HASH, &type, digest, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    EXPECT_EQ(std::memcmp(digest, m_camera->Camera().DescriptionSha1(), 20), 0);
    // The calls overwrite size, so it is set again before each one. Index 1 is the first past the
    // single URL, and that refusal also sets the size to 0.
    size = sizeof(digest);
    EXPECT_EQ(api.GCGetPortURLInfo(m_port, 1, URL_INFO_URL, &type, digest, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(size, 0u);
    // The index is valid here, so the refusal can only be about the command, which gets a code of
    // its own.
    size = sizeof(digest);
    EXPECT_EQ(api.GCGetPortURLInfo(m_port, 0, static_cast<URL_INFO_CMD>(7), &type, digest, &size),
              GC_ERR_NOT_IMPLEMENTED);
}

// Without a manifest entry no URL is served and address 0 is the camera's. A camera busy with its
// start is asked again; any other answer reaches whoever asks for the description, in place of an
// empty URL list.
TEST_F(DevicePortTest, ManifestEntryDecidesTheURLsAndItsReadErrorIsPassedOn) {
    // The faults are set on the first manifest entry, which lies behind the table's eight-byte
    // entry count, so the count itself can still be read.
    const uint64_t entry = ZvSim::U3VReg::MANIFEST_TABLE + 8;
    // Each row sets up a fault before the open and gives what the URL query must then return. Four
    // busy answers are outlasted, so the entry is tried at least five times, while a hundred are
    // not. A count of 7 is the value stored before the query, which a failing query must leave
    // alone.
    const struct {
        const char* row;
        std::function<void()> fault;
        GC_ERROR urls;
        uint32_t count;
    } rows[] = {
        {"uninitialised camera",
         [&] {
             // The bootstrap data is a copy, so it has to be changed and handed back to take
             // effect.
             auto bootstrap = m_camera->Bootstrap();
             bootstrap.InitRegister = 0;
             m_camera->SetBootstrap(bootstrap);
         },
         GC_ERR_SUCCESS, 0},
        {"busy once", [&] { m_camera->FailAccess(entry, ZvSim::ACCESS_BUSY, 1); }, GC_ERR_SUCCESS, 1},
        {"busy four times", [&] { m_camera->FailAccess(entry, ZvSim::ACCESS_BUSY, 4); }, GC_ERR_SUCCESS, 1},
        {"busy to the end", [&] { m_camera->FailAccess(entry, ZvSim::ACCESS_BUSY, 100); }, ZvSim::ACCESS_BUSY, 7},
        {"invalid address", [&] { m_camera->FailAccess(entry, ZvSim::U3V_STATUS_INVALID_ADDRESS); },
         ZvSim::U3V_STATUS_INVALID_ADDRESS, 7},
    };
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        row.fault();
        DEV_HANDLE device = nullptr;
        // The result is not compared because it differs between the rows: a camera that is not
        // initialised reports an error and still hands out a device. What the rest of the loop
        // needs is the handle.
        Open(Id(1), &device);
        ASSERT_NE(device, nullptr);
        // With the faults gone, an error from the URL query can only be the one kept from the
        // open, not the result of a new read.
        m_camera->ClearFaults();
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
        uint32_t count = 7;
        EXPECT_EQ(api.GCGetNumPortURLs(port, &count), row.urls);
        EXPECT_EQ(count, row.count);
        if (row.urls != GC_ERR_SUCCESS) {
            EXPECT_NE(LastError().second.find("USB3 Vision Error"), std::string::npos) << LastError().second;
        }
        uint32_t word = 0;
        size_t size = sizeof(word);
        // Exactly one more command shows that address 0 went to the camera and was not answered on
        // the host, even where the manifest could not be read.
        const uint32_t before = m_camera->CommandCount();
        EXPECT_EQ(api.GCReadPort(port, 0, &word, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(m_camera->CommandCount(), before + 1);
        // The next row opens the same camera again, which would be refused as in use without this
        // close. The default bootstrap data then undoes the first row's change.
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
        m_camera->SetBootstrap(ZvSim::U3V_BOOTSTRAP());
    }
}

TEST_F(DevicePortTest, DescriptionComesFromTheCacheFileWhileItMatches) {
    const std::string decoy = m_cacheDir + "/decoy";
    const std::string fifo = m_cacheDir + "/planted";
    // The damaged copy has the right length, so only its digest can give it away; the "short" row
    // covers a wrong length.
    const std::string damaged(m_xml.size(), 'x');
    // An ASSERT inside the lambda leaves just the lambda, not the test. If the link could not be
    // made, the failure is still recorded and the loop goes on.
    auto linkTo = [&](const std::string& content) {
        WriteFile(decoy, content);
        ASSERT_EQ(symlink(decoy.c_str(), m_cacheFile.c_str()), 0);
    };
    const struct {
        // readsCamera tells whether the description must cost commands. That is false for one row,
        // a regular file holding the right bytes; in the others the camera is read and the cache
        // file is written anew.
        const char* row;
        std::function<void()> prepare;
        bool readsCamera;
    } rows[] = {
        {"missing", [] {}, true},
        {"matching", [&] { WriteFile(m_cacheFile, m_xml); }, false},
        {"corrupt", [&] { WriteFile(m_cacheFile, damaged); }, true},
        {"short", [&] { WriteFile(m_cacheFile, m_xml.substr(1)); }, true},
        {"link to a good copy", [&] { linkTo(m_xml); }, true},  // never read through
        {"link to a damaged copy", [&] { linkTo(damaged); }, true},  // never written through
        {"FIFO", [&] { ASSERT_EQ(mkfifo(m_cacheFile.c_str(), 0600), 0); }, true},  // never waited on
        {"link to a FIFO", [&] {
             // The target has to exist as a FIFO: opening it through the link for reading would
             // block while nobody writes.
             ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             ASSERT_EQ(symlink(fifo.c_str(), m_cacheFile.c_str()), 0);
         }, true},
    };
    OpenFirstCamera();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Each row starts from nothing, because the row before left a good cache file and symlink
        // and mkfifo fail on an existing name. Paths that do not exist are ignored.
        unlink(m_cacheFile.c_str());
        unlink(decoy.c_str());
        unlink(fifo.c_str());
        row.prepare();
        // Where a row makes no decoy this is empty, and the comparison at the end then shows that
        // nothing was written there either.
        const std::string decoyBefore = FileBytes(decoy);
        std::string bytes;
        const auto [result, commands] = ReadDescription(bytes, m_xml.size() + 10);
        ASSERT_EQ(result, GC_ERR_SUCCESS);
        EXPECT_EQ(bytes, m_xml);
        EXPECT_EQ(commands > 0, row.readsCamera) << commands;
        // The link check comes along with the content check because FileBytes would follow a link
        // and find matching bytes in the "good copy" row.
        EXPECT_FALSE(IsSymlink(m_cacheFile));
        EXPECT_EQ(FileBytes(m_cacheFile), m_xml);
        EXPECT_EQ(FileBytes(decoy), decoyBefore);
    }
}

// Temporaries that killed opens left beside the cache file, named as this version names them or as
// earlier ones did (which name no pid namespace, so go once a day old), are cleared by the next
// store; those of other users and other files stay.
TEST_F(DevicePortTest, StaleCacheTemporariesOfOursAreCleared) {
    // The child supplies a process id that is known to have ended. It leaves through _exit so that
    // it runs none of the parent's exit handlers and no further test code.
    const pid_t gone = fork();
    ASSERT_LE(0, gone);
    if (gone == 0) _exit(0);
    // Until it is waited for, the child remains a zombie whose id still counts as existing.
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    const std::string name = m_cacheFile.substr(m_cacheFile.rfind('/') + 1);
    // The first name is freshly written and must go at once because its ending fits. The second
    // carries the id of the ended child and is made two days old below.
    const std::string stale[] = {m_cacheFile + ".AbC123",
                                 m_cacheDir + "/." + name + "." + std::to_string(gone) + ".00c0ffee00c0ffee.tmp"};
    // These differ from the first stale name in one point each: something follows the
    // six-character ending, the file belongs to another cache entry, or it has another owner.
    const std::string kept[] = {m_cacheFile + ".AbC123.keep", m_cacheDir + "/other.cache.AbC123",
                                m_cacheFile + ".XyZ789"};
    for (const std::string& path : stale) WriteFile(path, "left");
    const timespec twoDaysAgo[2] = {{time(nullptr) - 2 * 24 * 60 * 60, 0}, {time(nullptr) - 2 * 24 * 60 * 60, 0}};
    // The times are set after the content, since writing would make the file new again. Two days
    // are well past the one-day limit.
    ASSERT_EQ(utimensat(AT_FDCWD, stale[1].c_str(), twoDaysAgo, 0), 0);
    for (const std::string& path : kept) WriteFile(path, "left");
    // Only root can give a file away. For other users this file stays one of their own and may be
    // cleared, so its check at the end is left out.
    if (geteuid() == 0) ASSERT_EQ(chown(kept[2].c_str(), 65534, 65534), 0);
    // Without a cache file the next description read has to store one, and the clearing happens as
    // part of that store.
    unlink(m_cacheFile.c_str());
    OpenFirstCamera();
    std::string bytes;
    ASSERT_EQ(ReadDescription(bytes, m_xml.size() + 10).first, GC_ERR_SUCCESS);
    EXPECT_EQ(FileBytes(m_cacheFile), m_xml);
    for (const std::string& path : stale) EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    for (const std::string& path : kept)
        if (path != kept[2] || geteuid() == 0) EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
}

TEST_F(DevicePortTest, DescriptionThatDoesNotMatchItsDigestIsRefused) {
    OpenFirstCamera();
    std::string bytes;
    // A buffer one byte short is refused before any command is sent, so the caller loses no
    // transfer by guessing too small.
    const auto [tooSmall, commands] = ReadDescription(bytes, m_xml.size() - 1);
    EXPECT_EQ(tooSmall, GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(commands, 0u);
    // The corruption starts after the open, and the buffer is now large enough, so the digest is
    // the one thing left that can fail.
    m_camera->Camera().CorruptDescription(true);
    EXPECT_EQ(ReadDescription(bytes, m_xml.size()).first, GC_ERR_IO);
    EXPECT_NE(LastError().second.find("The remote device's XML and its SHA1 do not match"), std::string::npos);
    // Refused bytes must not reach the cache.
    EXPECT_NE(access(m_cacheFile.c_str(), F_OK), 0);
}

TEST_F(DevicePortTest, UserNameWriteIsCheckedAndReachesTheDriver) {
    OpenFirstCamera();
    // 10 characters and 54 zeros fill the 64 bytes exactly. The zeros are added as a counted
    // string because a literal would end at the first one.
    std::string tenThenZeros = "lab-camera" + std::string(54, '\0');
    // A name that is too long leaves the size at 65, while a forbidden character sets it to 0.
    // Checking stops at the first zero, so the \x01 behind "ok" is accepted. The explicit lengths
    // keep embedded zeros in the strings.
    const struct {
        std::string name;
        GC_ERROR code;
        size_t sizeAfter;
        const char* text;
    } rows[] = {
        {std::string(65, 'a'), GC_ERR_INVALID_PARAMETER, 65, "Invalid parameter."},
        {std::string("ab\x01", 3), GC_ERR_INVALID_PARAMETER, 0, "the string of User Define Name should be all ASCII."},
        {std::string("ab\x80", 3), GC_ERR_INVALID_PARAMETER, 0, "the string of User Define Name should be all ASCII."},
        {std::string("ok\0\x01", 4), GC_ERR_SUCCESS, 4, ""},
        {tenThenZeros, GC_ERR_SUCCESS, 64, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        size_t size = row.name.size();
        EXPECT_EQ(WriteName(row.name, &size), row.code);
        EXPECT_EQ(size, row.sizeAfter);
        if (row.code != GC_ERR_SUCCESS) {
            EXPECT_NE(LastError().second.find(row.text), std::string::npos);
        }
    }
    // The last accepted row wins: "ok" was written before it, and the 54 trailing zeros do not
    // become part of the name.
    EXPECT_EQ(m_camera->Camera().UserDefinedName(), "lab-camera");
    // The driver serves the new name at once, so the next update sees it.
    EXPECT_EQ(UpdateDevices(), 1);
    char name[64] = {};
    size_t size = sizeof(name);
    EXPECT_EQ(api.IFGetDeviceInfo(m_if, Id(1).c_str(), DEVICE_INFO_USER_DEFINED_NAME, nullptr, name, &size),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(name, "lab-camera");
    // The open device module takes the new record over into its DeviceUserID register.
    char registerName[64] = {};
    size = sizeof(registerName);
    // This goes to m_dev, the device module's own registers, and not to m_port, which leads to the
    // camera.
    EXPECT_EQ(api.GCReadPort(m_dev, 0xC0, registerName, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(registerName, "lab-camera");
}

TEST_F(DevicePortTest, ReadOnlyAccessRefusesEveryWrite) {
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ASSERT_EQ(Open(Id(1), &m_dev, DEVICE_ACCESS_READONLY), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DevGetPort(m_dev, &m_port), GC_ERR_SUCCESS);
    const uint32_t before = m_camera->CommandCount();
    // Two of the addresses get special treatment on a writable port and one is an ordinary
    // address. The access check must come before that distinction.
    for (uint64_t address : {kUserName, kColor, uint64_t{0x100000}}) {
        uint32_t word = 0;
        size_t size = sizeof(word);
        EXPECT_EQ(api.GCWritePort(m_port, address, &word, &size), GC_ERR_ACCESS_DENIED);
    }
    EXPECT_EQ(m_camera->CommandCount(), before);
    bool8_t writable = 0;
    size_t size = sizeof(writable);
    EXPECT_EQ(api.GCGetPortInfo(m_port, PORT_INFO_ACCESS_WRITE, nullptr, &writable, &size), GC_ERR_SUCCESS);
    // The port still calls itself writable: this information does not follow the access mode of
    // the open.
    EXPECT_EQ(writable, 1);
    char id[64] = {};
    size = sizeof(id);
    EXPECT_EQ(api.GCGetPortInfo(m_port, PORT_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(id, Id(1));
}

TEST_F(DevicePortTest, StackedReadStopsAtTheFirstFailure) {
    OpenFirstCamera();
    uint32_t words[3] = {};
    PORT_REGISTER_STACK_ENTRY entries[3] = {
        {ZvSim::U3VReg::ABRM_SBRM_ADDRESS, &words[0], 4},
        {ZvSim::U3VReg::ABRM_MANIFEST_TABLE, &words[1], 4},
        {ZvSim::U3VReg::ABRM_MAX_RESPONSE_TIME, &words[2], 4},
    };
    // The fault hits the middle entry, so there is one entry that must be done and one that must
    // not be counted.
    m_camera->FailAccess(ZvSim::U3VReg::ABRM_MANIFEST_TABLE, ZvSim::U3V_STATUS_INVALID_ADDRESS);
    size_t count = 3;
    EXPECT_EQ(api.GCReadPortStacked(m_port, entries, &count), ZvSim::U3V_STATUS_INVALID_ADDRESS);
    // On return the count holds the entries completed, not the three asked for, and the word read
    // before the failure stays valid.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(words[0], ZvSim::U3VReg::SBRM);
}

TEST_F(DevicePortTest, ColourBlockIsBuiltOnceAndHandedOutByHandle) {
    OpenFirstCamera();
    uint64_t small = 0;
    // Four bytes cannot hold a 64-bit handle, so the read is refused instead of returning part of
    // one.
    size_t size = 4;
    EXPECT_EQ(api.GCReadPort(m_port, kColor, &small, &size), GC_ERR_INVALID_PARAMETER);

    HGLOBAL handles[2] = {};
    uint32_t commands[2] = {};
    for (int i = 0; i < 2; ++i) {
        uint8_t reply[16] = {};
        size = sizeof(reply);
        const uint32_t before = m_camera->CommandCount();
        ASSERT_EQ(api.GCReadPort(m_port, kColor, reply, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, sizeof(reply));
        commands[i] = m_camera->CommandCount() - before;
        // The handle takes the first bytes of the reply, although the reported size stays at the
        // full 16. memcpy is used because a byte array need not be aligned for a handle.
        std::memcpy(&handles[i], reply, sizeof(HGLOBAL));
    }
    EXPECT_EQ(handles[0], handles[1]);
    EXPECT_GE(commands[0], 1u);
    // The second read returns the same handle without a command, so the block was kept after the
    // first.
    EXPECT_EQ(commands[1], 0u);

    const auto* block = static_cast<const uint8_t*>(ZvOS::GlobalLock(handles[0]));
    ASSERT_NE(block, nullptr);
    auto word = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, block + offset, 4);
        return value;
    };
    // Behind the first word lie tables of 256 signed 16-bit values, 512 bytes each. Entry 7 of
    // table 4 is at 4 + 2048 + 14 = 2066, and nine tables end at 4 + 4608 = 4612, where the
    // closing words begin.
    auto entry = [&](size_t table, size_t index) {
        int16_t value;
        std::memcpy(&value, block + 4 + 512 * table + 2 * index, 2);
        return value;
    };
    EXPECT_EQ(word(0), 0x01000001u);
    EXPECT_EQ(word(4612), 256u);
    EXPECT_EQ(word(4616), 12u);
    EXPECT_EQ(word(4620), 4096u);
    // The simulated matrix is the unit matrix at scale 4096: diagonal tables are 16 i, the others 0.
    EXPECT_EQ(entry(0, 255), 16 * 255);
    // Tables 0 and 4 are on the diagonal of the 3 by 3 matrix, table 1 is not. At scale 4096 an
    // input i of 256 steps gives 4096 i / 256 = 16 i, so entry 7 is 112.
    EXPECT_EQ(entry(4, 7), 16 * 7);
    EXPECT_EQ(entry(1, 255), 0);
    ZvOS::GlobalUnlock(handles[0]);
}

// No read comes before the threads, so all eight compete to be the one that builds the block. A
// second block would show up as a different handle.
TEST_F(DevicePortTest, FirstColourReadersAtOnceShareOneBlock) {
    OpenFirstCamera();
    constexpr int kReaders = 8;
    HGLOBAL handles[kReaders] = {};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread writes its own slot, so the array needs no lock, and it is compared only after
        // the joins.
        readers.emplace_back([&, i] {
            size_t size = sizeof(HGLOBAL);
            EXPECT_EQ(api.GCReadPort(m_port, kColor, &handles[i], &size), GC_ERR_SUCCESS);
        });
    }
    for (auto& reader : readers) reader.join();
    for (int i = 1; i < kReaders; ++i) EXPECT_EQ(handles[i], handles[0]);
}

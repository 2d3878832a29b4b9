// Private profile strings: lookups without case, cut values, empty values, and writes that
// replace the file whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include "os/ProfileString.h"

namespace {

// Every test gets a fresh folder from mkdtemp, so nothing is left over from another run. The file
// test.ini does not exist in it until a test writes it.
class ProfileStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zv-profile-XXXXXX";
        // mkdtemp fills in the six X's in place, so the pattern must be a writable array, and the
        // folder name is copied only after the call.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_file = m_folder + "/test.ini";
    }
    void TearDown() override {
        // The file goes first, since rmdir removes only an empty folder. The result is ignored
        // because Reads has already removed the file itself.
        std::remove(m_file.c_str());
        ::rmdir(m_folder.c_str());
    }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next call opens it.
    void Write(const std::string& text) { std::ofstream(m_file, std::ios::binary) << text; }
    std::string Text() const {
        std::ifstream file(m_file, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Reads one value with "dflt" as the default. The buffer starts full of '#', so the count is
    // checked against a null that the call itself has to write: for size 2 and the value "cn" that
    // means "c", a null and a count of 1.
    std::string Get(const char* section, const char* key, DWORD size = 260) const {
        std::string buffer(size, '#');
        const DWORD copied =
            ZvOS::GetPrivateProfileStringA(section, key, "dflt", &buffer[0], size, m_file.c_str());
        EXPECT_EQ(copied, std::char_traits<char>::length(buffer.c_str()));
        return buffer.c_str();
    }

    std::string m_folder, m_file;
};

TEST_F(ProfileStringTest, Reads) {
    Write("; comment\n[AppConfig]\r\n Language = cn \r\nEmpty=\nQuoted = \" spaced \"\n[ZvU3VBase]\n0=oem1.inf\n"
          "Long=" + std::string(300, 'v') + "\n[zvu3vbase]\n1=second section of the same name\n");
    // The default buffer of 260 holds 259 characters and the null, which is why the 300 characters
    // of Long come back as 259.
    struct CASE {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"AppConfig", "Language", "cn"},
        {"APPCONFIG", "language", "cn"},
        {"AppConfig", "Empty", ""},
        {"AppConfig", "Quoted", " spaced "},
        {"AppConfig", "Missing", "dflt"},
        {"Missing", "Language", "dflt"},
        {"ZvU3VBase", "0", "oem1.inf"},
        {"ZvU3VBase", "Long", std::string(259, 'v')},
        {"ZvU3VBase", "1", "dflt"},  // the first section of a name answers
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Get(c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(Get("AppConfig", "Language", 2), "c");

    char names[32];
    // A null key asks for the names of the section's keys, each with its own null and one more
    // null after the last.
    ZvOS::GetPrivateProfileStringA("AppConfig", nullptr, "", names, sizeof(names), m_file.c_str());
    // The lengths are given because a string made from the bare pointer would stop at the first
    // null, after "Language".
    EXPECT_EQ(std::string(names, 24), std::string("Language\0Empty\0Quoted\0\0", 24));
    std::remove(m_file.c_str());
    EXPECT_EQ(Get("AppConfig", "Language"), "dflt");
}

TEST_F(ProfileStringTest, WritesKeepTheRestOfTheFile) {
    // The cases build on each other: each "after" is the whole file and the starting point of the
    // next case, so their order matters. An empty value keeps the line as "0=", a null value drops
    // it, and a new key goes to the end of its section, before [T].
    struct CASE {
        const char* section;
        const char* key;    // null: remove the section
        const char* value;  // null: remove the key
        const char* after;
    } cases[] = {
        {"S", "0", "oem1.inf", "[S]\n0=oem1.inf\n"},
        {"s", "1", "oem2.inf", "[S]\n0=oem1.inf\n1=oem2.inf\n"},
        {"S", "0", "", "[S]\n0=\n1=oem2.inf\n"},
        {"T", "k", "v", "[S]\n0=\n1=oem2.inf\n[T]\nk=v\n"},
        {"S", "2", "x", "[S]\n0=\n1=oem2.inf\n2=x\n[T]\nk=v\n"},
        {"S", "1", nullptr, "[S]\n0=\n2=x\n[T]\nk=v\n"},
        {"S", nullptr, nullptr, "[T]\nk=v\n"},
    };
    Write("");
    for (const CASE& c : cases) {
        EXPECT_TRUE(ZvOS::WritePrivateProfileStringA(c.section, c.key, c.value, m_file.c_str()));
        EXPECT_EQ(Text(), c.after) << c.section << "/" << (c.key ? c.key : "(section)");
    }
    // A missing folder is not created; the write fails, and the error is read before another call
    // can replace it.
    EXPECT_FALSE(ZvOS::WritePrivateProfileStringA("S", "k", "v", (m_folder + "/missing/x.ini").c_str()));
    EXPECT_EQ(ZvOS::GetLastError(), ZvOS::ERROR_PATH_NOT_FOUND);
}

// A replace keeps the file's own mode; a pipe under the name is neither read (which would wait
// for a writer) nor written.
TEST_F(ProfileStringTest, WritesKeepTheModeAndReadOnlyRegularFiles) {
    for (const mode_t mode : {0600, 0640, 0644}) {
        Write("[S]\nk=v\n");
        // The mode is set explicitly because the one a new file gets depends on the umask.
        ASSERT_EQ(0, ::chmod(m_file.c_str(), mode));
        EXPECT_TRUE(ZvOS::WritePrivateProfileStringA("S", "k", "w", m_file.c_str()));
        struct stat status {};
        ASSERT_EQ(0, ::stat(m_file.c_str(), &status));
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(mode, status.st_mode & 07777);
        EXPECT_EQ("[S]\nk=w\n", Text());
    }
    // Should the read wait in the open, a writer finds it waiting two seconds later and lets it go.
    std::remove(m_file.c_str());
    ASSERT_EQ(0, ::mkfifo(m_file.c_str(), 0600));
    // A plain bool is enough: the writer thread sets it, and it is read only after the join.
    bool waited = false;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // A non-blocking open for writing fails on a pipe that nobody has open for reading, so a
        // valid descriptor means that Get was still stuck in its open.
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_NONBLOCK);
        waited = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    EXPECT_EQ("dflt", Get("S", "k"));
    writer.join();
    EXPECT_FALSE(waited);
    // With a reader present, a write that did open the pipe would go through, and its bytes would
    // show up in the read below.
    const int reader = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_LE(0, reader);
    EXPECT_FALSE(ZvOS::WritePrivateProfileStringA("S", "k", "v", m_file.c_str()));
    char got[8];
    // An empty pipe gives 0 without a writer or -1 with one; only bytes that arrived give more
    // than 0.
    EXPECT_GE(0, ::read(reader, got, sizeof got)) << "nothing went into the pipe";
    ::close(reader);
    struct stat status {};
    // A write that replaced the name would have left a regular file here.
    ASSERT_EQ(0, ::lstat(m_file.c_str(), &status));
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is still there";
}

}  // namespace

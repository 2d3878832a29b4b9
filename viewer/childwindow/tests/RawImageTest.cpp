#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "childwindow/RawImage.h"

namespace {

std::string Bytes(const IRawImage& image) {
    return image.GetData() ? std::string(image.GetData(), static_cast<size_t>(image.GetSize())) : std::string();
}

TEST(CRawImage, IsAValueWhoseCopiesNeverShareABuffer) {
    const char frame[] = {1, 2, 3, 4, 5};
    struct Case {
        const void* data;
        uint64_t size;
        int64_t expectedSize;
    };
    const Case cases[] = {{frame, 5, 5}, {nullptr, 5, 0}, {frame, 0, 0}};
    for (const Case& c : cases) {
        const CRawImage image(c.data, c.size);
        EXPECT_EQ(c.expectedSize, image.GetSize());
        EXPECT_EQ(c.expectedSize == 0, image.GetData() == nullptr);
    }
    CRawImage original(frame, 5);
    CRawImage copy(original);
    const IRawImage& asInterface = original;
    CRawImage fromInterface(asInterface);
    EXPECT_NE(original.GetData(), copy.GetData());
    EXPECT_NE(original.GetData(), fromInterface.GetData());
    EXPECT_EQ(Bytes(original), Bytes(copy));
    EXPECT_EQ(Bytes(original), Bytes(fromInterface));

    const char larger[] = {9, 8, 7, 6, 5, 4, 3};
    copy = CRawImage(larger, 7);  // sizes differ: a new buffer
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    copy = CRawImage();  // empty: the content stays
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    copy = copy;
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    const char* buffer = copy.GetData();
    const char same[] = {0, 0, 0, 0, 0, 0, 1};
    copy = CRawImage(same, 7);  // same size: the buffer is reused
    EXPECT_EQ(buffer, copy.GetData());
    EXPECT_EQ(std::string(same, 7), Bytes(copy));
    EXPECT_EQ(std::string(frame, 5), Bytes(original));
}


// The file side: a raw image file is the frame's bytes and nothing else.
class CRawImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zv_rawimage_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string m_dir;
};

std::string Frame(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST_F(CRawImageFile, SaveWritesExactlyTheBytesOrSaysWhyNot) {
    const std::string frame = Frame(1000);
    struct Case {
        std::string image;
        std::string name;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {frame, Path("frame.raw"), true, ""},
        {"", Path("empty.raw"), false, "Invalid image data or size"},
        {frame, Path("missing/frame.raw"), false, "Failed to create file: " + Path("missing/frame.raw")},
        {frame, "", false, "Failed to resolve file name: "},
        {frame, m_dir, false, "Failed to create file: " + m_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawImage image(c.image.data(), c.image.size());
        std::string error = "previous";
        EXPECT_EQ(c.ok, image.Save(c.name, error));
        EXPECT_EQ(c.ok ? "previous" : c.error, error);
        if (c.ok) {
            EXPECT_EQ(c.image, Read(c.name));
        } else if (!c.name.empty() && c.name != m_dir) {
            EXPECT_FALSE(std::filesystem::exists(c.name));
        }
    }
    // A second save truncates the first.
    const std::string shorter = Frame(10);
    std::string error;
    EXPECT_TRUE(CRawImage(shorter.data(), shorter.size()).Save(Path("frame.raw"), error));
    EXPECT_EQ(shorter, Read(Path("frame.raw")));
}

TEST_F(CRawImageFile, LoadReplacesTheImageOnlyAfterAFullRead) {
    const std::string frame = Frame(1000);
    Write(Path("frame.raw"), frame);
    Write(Path("zero.raw"), "");
    ASSERT_EQ(0, mkfifo(Path("fifo.raw").c_str(), 0600));  // opening it for reading would block
    {
        std::ofstream sparse(Path("huge.raw"), std::ios::binary);
    }
    std::filesystem::resize_file(Path("huge.raw"), uint64_t(CRawImage::MAX_FILE_SIZE) + 1);
    const std::string old = Frame(33);
    struct Case {
        std::string name;
        bool ok;
        std::string error;
        std::string bytes;  // the image afterwards
    };
    const Case cases[] = {
        {Path("frame.raw"), true, "previous", frame},
        {Path("zero.raw"), true, "previous", ""},
        {Path("missing.raw"), false, "Failed to open file: " + Path("missing.raw"), old},
        {"", false, "Failed to open file: ", old},
        {m_dir, false, "Failed to open file: " + m_dir, old},
        {Path("fifo.raw"), false, "Failed to open file: " + Path("fifo.raw"), old},
        {Path("huge.raw"), false, "Failed to read file: " + Path("huge.raw"), old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawImage image(old.data(), old.size());
        std::string error = "previous";
        EXPECT_EQ(c.ok, image.Load(c.name, error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.bytes, Bytes(image));
        EXPECT_EQ(c.bytes.empty(), image.GetData() == nullptr);
    }
}

TEST_F(CRawImageFile, AShortReadKeepsTheOldImage) {
    // Kernel attribute files announce 4096 bytes and hold a few.
    const std::string attribute = "/sys/devices/system/cpu/online";
    if (!std::filesystem::is_regular_file(attribute) || std::filesystem::file_size(attribute) <= Read(attribute).size())
        GTEST_SKIP() << "no attribute file that reads shorter than its size";
    const std::string old = Frame(33);
    CRawImage image(old.data(), old.size());
    std::string error;
    EXPECT_FALSE(image.Load(attribute, error));
    EXPECT_EQ("Failed to read file: " + attribute, error);
    EXPECT_EQ(old, Bytes(image));
}

// A full disk is simulated by a file-size limit in a child process, with SIGXFSZ ignored so that
// the write fails instead of killing it.
TEST_F(CRawImageFile, AFailedWriteIsReportedAndRemovesOnlyTheFileItCreated) {
    const std::string frame = Frame(1000);
    Write(Path("existing.raw"), "kept in place");
    struct Case {
        std::string name;
        bool remainsAfter;
    };
    const Case cases[] = {{Path("new.raw"), false}, {Path("existing.raw"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool saved = CRawImage(frame.data(), frame.size()).Save(c.name, error);
            _exit(!saved && error == "Failed to write file: " + c.name ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(c.remainsAfter, std::filesystem::exists(c.name));
    }
}

}  // namespace

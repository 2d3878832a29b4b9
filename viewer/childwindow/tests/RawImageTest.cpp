/*
 * Checks the raw image as a value, whose copies own separate buffers, and as a file, where a
 * failed Save or Load must leave the older data as it was. The file tests share a fixture that
 * gives each test a directory of its own and deletes it afterwards. Tests that need a file-size
 * limit or a full disk fork a child, so that the changed process state dies with it. Such a child
 * answers through its exit status, which the parent waits for and checks.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QImage>
#include <QString>
#include <cstdio>

#include "childwindow/RawImage.h"
#include "shared/ImageFile.h"

namespace {

// A null buffer becomes an empty string, since std::string must not be built from null with a
// length. Null and empty therefore look alike here, and tests that care check GetData() as well.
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
    // Null data and a zero size both give the one empty state, size 0 with a null pointer:
    // {nullptr, 5} reports 0, not 5.
    const Case cases[] = {{frame, 5, 5}, {nullptr, 5, 0}, {frame, 0, 0}};
    for (const Case& c : cases) {
        const CRawImage image(c.data, c.size);
        EXPECT_EQ(c.expectedSize, image.GetSize());
        EXPECT_EQ(c.expectedSize == 0, image.GetData() == nullptr);
    }
    CRawImage original(frame, 5);
    CRawImage copy(original);
    const IRawImage& asInterface = original;
    // An argument of the interface type does not bind to the copy constructor, so the deep copy
    // has to be shown for this way in as well.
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
    // An assignment that released the old buffer before copying would read freed memory here.
    copy = copy;
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    // A pointer taken from GetData() stays valid over an assignment of equal size, but the bytes
    // behind it change.
    const char* buffer = copy.GetData();
    const char same[] = {0, 0, 0, 0, 0, 0, 1};
    copy = CRawImage(same, 7);  // same size: the buffer is reused
    EXPECT_EQ(buffer, copy.GetData());
    EXPECT_EQ(std::string(same, 7), Bytes(copy));
    // Checked after all the assignments to the copy, to show that none of them wrote through to
    // the original.
    EXPECT_EQ(std::string(frame, 5), Bytes(original));
}


// The file side: a raw image file is the frame's bytes and nothing else.
class CRawImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array, and m_dir can take
        // the name only after the call.
        char pattern[] = "/tmp/zv_rawimage_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // A file that cannot be opened also reads as an empty string, so a test that must tell missing
    // from empty asks for existence separately.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on. An existing file is truncated.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string m_dir;
};

// The bytes run 3, 10, 17 and so on, and repeat only after 256 because 7 is odd. Shifted or
// missing bytes therefore show up in a comparison.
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
        {frame, Path("missing/frame.raw"), false,
         "Failed to create file: " + Path("missing/frame.raw") + ": No such file or directory"},
        {frame, "", false, "Failed to resolve file name: "},
        {frame, m_dir, false, "Failed to create file: " + m_dir + ": not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawImage image(c.image.data(), c.image.size());
        // The marker shows that a successful call leaves the text alone: the return value decides,
        // not an empty error.
        std::string error = "previous";
        EXPECT_EQ(c.ok, image.Save(c.name, error));
        EXPECT_EQ(c.ok ? "previous" : c.error, error);
        if (c.ok) {
            EXPECT_EQ(c.image, Read(c.name));
        } else if (!c.name.empty() && c.name != m_dir) {
            // A refused save must not leave a file behind. The directory case is left out because
            // that path exists beforehand.
            EXPECT_FALSE(std::filesystem::exists(c.name));
        }
    }
    // A second save replaces the first.
    const std::string shorter = Frame(10);
    std::string error;
    EXPECT_TRUE(CRawImage(shorter.data(), shorter.size()).Save(Path("frame.raw"), error));
    // Frame(10) is a prefix of Frame(1000), so it is the length that proves the old content gone
    // and not merely overwritten at its start.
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
    // One byte over the limit. Extending the file leaves a hole, so the test need not write that
    // much data.
    std::filesystem::resize_file(Path("huge.raw"), uint64_t(CRawImage::MAX_FILE_SIZE) + 1);
    const std::string old = Frame(33);
    struct Case {
        std::string name;
        bool ok;
        std::string error;
        std::string bytes;  // the image afterwards
    };
    // A file of zero bytes loads successfully and empties the image, although Save refuses an
    // empty one. A directory or a pipe counts as a failure to open, a file over the limit as a
    // failure to read.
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
    // The few bytes that did arrive must not show: the image is either replaced completely or left
    // as it was.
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
            // The limit of 100 bytes lets only part of the 1000-byte frame through. It is hard as
            // well as soft, and an unprivileged process cannot raise a hard limit again, which is
            // why the parent never sets it.
            const rlimit limit{100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool saved = CRawImage(frame.data(), frame.size()).Save(c.name, error);
            // The child has to end here: running on would repeat the remaining cases and then
            // TearDown, deleting the directory under the parent. _exit also skips the exit
            // handlers and the buffered output inherited from the parent.
            _exit(!saved && error == "Failed to write file: " + c.name + ": File too large" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        // The exit status has a meaning only after a normal end, so a child killed by a signal
        // must fail here first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(c.remainsAfter, std::filesystem::exists(c.name));
    }
    EXPECT_EQ("kept in place", Read(Path("existing.raw")));
}

// On a full disk (a small tmpfs in a mount namespace of a child of its own) a save over an existing
// picture of any format fails naming the file and the reason, keeps the old file whole and leaves
// nothing beside it; so does a save under a new name.
TEST_F(CRawImageFile, SavesOnAFullDiskKeepTheOldFile) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making the mounts private keeps the tmpfs from spreading to the parent's namespace. It
        // disappears with the child, so nobody unmounts it. Where the system refuses either step,
        // status 77 tells the parent to skip.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=256k") != 0)
            _exit(77);
        // The raw pixels take 120,000 bytes, which an empty 256 KiB disk would hold, so it is the
        // filler that makes the saves fail. The old files are written before it, while there is
        // still room.
        QImage picture(200, 200, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 7 + y, x ^ y, y * 13));
        const std::string frame = Frame(200 * 200 * 3);
        for (const char* name : {"old.bmp", "old.png", "old.jpg", "old.raw"})
            Write(Path(name), "the old picture");
        {
            std::ofstream filler(Path("filler"), std::ios::binary);
            const std::string block(4096, 'f');
            // Flushing each block brings the write error into the stream state at once, which ends
            // the loop when the disk is full.
            while (filler.write(block.data(), block.size()))
                filler.flush();
        }
        struct ROW {
            const char* name;
            std::string error;
        } rows[] = {
            {"old.bmp", Path("old.bmp") + ": No space left on device"},
            {"old.png", Path("old.png") + ": No space left on device"},
            {"old.jpg", Path("old.jpg") + ": No space left on device"},
            {"old.raw", "Failed to write file: " + Path("old.raw") + ": No space left on device"},
            {"new.bmp", Path("new.bmp") + ": No space left on device"},
        };
        // Expectations that fail in a forked child never reach the parent's results, so the child
        // counts its failures, prints them and returns one status.
        int failures = 0;
        for (const ROW& row : rows) {
            std::string error;
            QString reason;
            const bool saved = std::string(row.name).find(".raw") != std::string::npos
                                   ? CRawImage(frame.data(), frame.size()).Save(Path(row.name), error)
                                   : MainSpace::SaveImageFile(picture, QString::fromStdString(Path(row.name)),
                                                              nullptr, reason);
            // The two save functions report through different strings; they are merged here so
            // that one expected text serves both.
            if (!reason.isEmpty()) error = reason.toStdString();
            const bool kept = std::string(row.name).compare(0, 3, "new") == 0
                                  ? !std::filesystem::exists(Path(row.name))
                                  : Read(Path(row.name)) == "the old picture";
            if (saved || error != row.error || !kept) {
                std::fprintf(stderr, "%s: saved %d, '%s', old file kept %d\n", row.name, saved, error.c_str(), kept);
                ++failures;
            }
        }
        // The tmpfs began empty, so five names are right: four old files and the filler. A sixth
        // would be something a failed save left behind.
        size_t names = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            (void)entry;
            ++names;
        }
        if (names != 5) {
            std::fprintf(stderr, "%zu names in the folder, wanted the four old files and the filler\n", names);
            ++failures;
        }
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // Tested before the comparison with 0, because 77 means the set-up was refused and not that a
    // save misbehaved.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

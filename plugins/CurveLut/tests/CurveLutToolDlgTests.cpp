/*
 * Drives the curve editor dialog mainly as a user would, with clicks, keys and mouse events,
 * against an in-memory camera port. The fixture builds a GenApi node map from an XML string,
 * connects it to the port and hands it to the dialog through the plugin parameters. Overridden
 * dialog hooks supply file names and collect messages, so no modal window stops a test. Results
 * are read from the plotter's table, saved files or the port's memory. A test must call Open
 * before it uses the dialog.
 */
#include "../CurveLutToolDlg.h"

#include "MemoryPort.h"

#include <GenApi/GenApi.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Must equal the Address of LUTValueAll in the XML below; the tests use it as an offset into the
// port's memory.
constexpr int64_t kLutAddress = 0x1000;

// A camera description with the look-up-table features; the table register's length varies.
std::string Description(int iLutLength)
{
    // LUTValueAll is NoCache because a test changes the port's memory behind the node map's back;
    // a cached register could answer a read with old bytes. A length of 16384 is 4096 entries of 4
    // bytes, the size of the plotter's table.
    return R"XML(<?xml version="1.0"?>
<RegisterDescription ModelName="LutCam" VendorName="Zorvin">
  <Category Name="Root"><pFeature>LUTSelector</pFeature><pFeature>LUTValueAll</pFeature></Category>
  <Enumeration Name="LUTSelector">
    <EnumEntry Name="EnumEntry_LUTSelector_Luminance"><Value>0</Value></EnumEntry>
    <pValue>LUTSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="LUTSelectorReg">
    <Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Register Name="LUTValueAll">
    <Address>0x1000</Address><Length>)XML" +
           std::to_string(iLutLength) + R"XML(</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
  </Register>
  <Port Name="Device"/>
</RegisterDescription>
)XML";
}

// A port that refuses writes as the client library's port does: with its own exception class.
class CRefusingPort : public CMemoryPort
{
public:
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        // Thrown before the base class is reached, so a refused write leaves the memory as it was.
        // std::runtime_error is outside GenApi's GenericException family, so a handler for that
        // family alone would let it through.
        if (bRefuse)
            throw std::runtime_error("the camera refused the write");
        CMemoryPort::Write(buffer, address, length);
    }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (bRefuse)
            throw std::runtime_error("the camera refused the read");
        CMemoryPort::Read(buffer, address, length);
    }
    bool bRefuse = false;
};

// Answers the file prompts from plain fields and records message texts in order. The hooks return
// what the fields hold at that moment, so a test sets them before it clicks.
class CTestLutDlg : public CurveLutToolDlg
{
public:
    using CurveLutToolDlg::CurveLutToolDlg;
    QString openName;
    QString saveName;
    QString saveFilter = "Lut file (*.lut)";
    int openDialogs = 0;
    std::vector<QString> messages;

protected:
    QString _DoGetOpenFileName() override
    {
        ++openDialogs;
        return openName;
    }
    QString _DoGetSaveFileName(QString& selectedFilter) override
    {
        selectedFilter = saveFilter;
        return saveName;
    }
    void _DoShowMessage(const QString&, const QString& text) override { messages.push_back(text); }
};

class LutDialogTest : public testing::Test
{
protected:
    // The map is loaded, connected and stored in m_Param before the dialog is built from it.
    // "Device" has to match the Port name in the XML. The ASSERT ends this helper only, not the
    // calling test.
    void Open(int iLutLength)
    {
        m_Map._LoadXMLFromString(Description(iLutLength).c_str());
        m_Map._Connect(&m_Port, "Device");
        m_Param.RemoteDeviceNodeMap = static_cast<GenApi::INodeMap*>(m_Map);
        m_pDlg = std::make_unique<CTestLutDlg>(&m_Param);
        m_pDlg->InitDialog();
        m_pDlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void SetUp() override
    {
        // Open fills in only the node map, so the other parameters have to be zeroed here.
        std::memset(&m_Param, 0, sizeof(m_Param));
        ASSERT_TRUE(m_Dir.isValid());
    }

    void TearDown() override
    {
        // Null when a test skips itself before calling Open.
        if (m_pDlg)
            m_pDlg->ReleaseDialog();
    }

    // Returns a copy, so a snapshot taken before an action keeps its values while the plotter's
    // table changes.
    std::vector<uint32_t> Lut() const
    {
        const uint32_t* pLut = m_pDlg->GetPlotter()->GetLut();
        return std::vector<uint32_t>(pLut, pLut + Plotter::kLutSize);
    }

    // WriteOnly truncates an existing file, so writing a name again resets it. The file is flushed
    // and closed when it goes out of scope.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Finds a control by its Qt object name. findChild gives null for an unknown name or another
    // widget class, so a control renamed in the dialog must be renamed in the tests too.
    template <typename T>
    T* Child(const char* pName)
    {
        return m_pDlg->findChild<T*>(pName);
    }

    void Commit(const char* pEdit, const QString& text)
    {
        QLineEdit* pLineEdit = Child<QLineEdit>(pEdit);
        pLineEdit->setText(text);
        QTest::keyClick(pLineEdit, Qt::Key_Return);
    }

    QTemporaryDir m_Dir;
    CRefusingPort m_Port;
    GenApi::CNodeMapRef m_Map;
    PLUGIN_INIT_PARAM m_Param;
    // Declared last so that it is destroyed first: the dialog holds the address of m_Param and
    // reaches the map and the port through it.
    std::unique_ptr<CTestLutDlg> m_pDlg;
};

// Makes table bytes: 32-bit entries that count up from iStart and wrap at 4096, so each is a valid
// 12-bit level. Ramp(16384, 3) begins with 3 and ends with (3 + 4095) % 4096 = 2. Bytes after the
// last whole entry stay zero.
QByteArray Ramp(int iBytes, uint32_t iStart)
{
    QByteArray bytes(iBytes, '\0');
    for (int i = 0; i + 4 <= iBytes; i += 4)
    {
        const uint32_t v = (iStart + static_cast<uint32_t>(i / 4)) % 4096;
        std::memcpy(bytes.data() + i, &v, 4);
    }
    return bytes;
}

TEST_F(LutDialogTest, OpensLutFilesByNameAndSize)
{
    Open(16384);
    struct CASE
    {
        QString name;
        int iBytes;
        QString error; // empty: loaded
    };
    // 16000 bytes hold only 4000 entries and are refused; of 20000 bytes the first 4096 entries
    // are loaded and the rest ignored. The name check is case-sensitive and accepts .lut in the
    // middle of a name.
    const CASE cases[] = {
        {"short.lut", 16000, "The size of Lut is error !"},
        {"curve.LUT", 16384, "The filename of Lut is error !"},
        {"exact.lut", 16384, ""},
        {"a.lut.bak", 16384, ""},
        {"long.lut", 20000, ""},
    };
    // Differs for each file, so a table left by an earlier load cannot pass for the new one.
    uint32_t iStart = 1;
    for (const CASE& c : cases)
    {
        const std::vector<uint32_t> before = Lut();
        m_pDlg->messages.clear();
        m_pDlg->openName = WriteFile(c.name, Ramp(c.iBytes, iStart));
        QTest::mouseClick(Child<QPushButton>("objOpenLutButton"), Qt::LeftButton);
        if (c.error.isEmpty())
        {
            EXPECT_TRUE(m_pDlg->messages.empty()) << c.name.toStdString();
            EXPECT_EQ(iStart, Lut()[0]) << c.name.toStdString();
            EXPECT_EQ((iStart + 4095) % 4096, Lut()[4095]) << c.name.toStdString();
        }
        else
        {
            ASSERT_EQ(1u, m_pDlg->messages.size()) << c.name.toStdString();
            EXPECT_EQ(c.error, m_pDlg->messages[0]);
            EXPECT_EQ(before, Lut()) << c.name.toStdString();
        }
        ++iStart;
    }
    m_pDlg->openName = m_Dir.filePath("missing.lut");
    QTest::mouseClick(Child<QPushButton>("objOpenLutButton"), Qt::LeftButton);
    EXPECT_EQ(QString("Open Lut file failed !"), m_pDlg->messages.back());

    // A level above 12 bits is not of the format: refused, the table stays.
    for (const uint32_t level : {4096u, 0xffffffffu})
    {
        // 4096 is the first level that needs a thirteenth bit, and 0xffffffff would be -1 in a
        // signed comparison. One such entry must reject the whole file, with the same text as a
        // wrong size.
        QByteArray bytes = Ramp(16384, 0);
        std::memcpy(bytes.data() + 4 * 100, &level, 4);
        const std::vector<uint32_t> before = Lut();
        m_pDlg->messages.clear();
        m_pDlg->openName = WriteFile("wide.lut", bytes);
        QTest::mouseClick(Child<QPushButton>("objOpenLutButton"), Qt::LeftButton);
        ASSERT_EQ(1u, m_pDlg->messages.size()) << level;
        EXPECT_EQ(QString("The size of Lut is error !"), m_pDlg->messages[0]);
        EXPECT_EQ(before, Lut()) << level;
    }
}

// A name that does not end in the selected filter's suffix takes it, so that Open Lut lists the file;
// the wildcard filter writes the name as typed.
TEST_F(LutDialogTest, SavesExactlyTheTableAndReportsAFolderThatCannotBeWritten)
{
    Open(16384);
    // gamma.old and gamma2.2 show that a dot in the name does not count as the suffix, so both get
    // .lut appended. curve.LUT keeps its name because this match ignores case.
    const struct
    {
        const char* pTyped;
        const char* pFilter;
        const char* pWritten;
    } cases[] = {
        {"gamma22", "Lut file (*.lut)", "gamma22.lut"},
        {"gamma.old", "Lut file (*.lut)", "gamma.old.lut"},
        {"gamma2.2", "Lut file (*.lut)", "gamma2.2.lut"},
        {"curve.LUT", "Lut file (*.lut)", "curve.LUT"},
        {"noextension", "Lut file (*.*)", "noextension"},
    };
    for (const auto& c : cases)
    {
        m_pDlg->saveName = m_Dir.filePath(c.pTyped);
        m_pDlg->saveFilter = c.pFilter;
        QTest::mouseClick(Child<QPushButton>("objSaveLutButton"), Qt::LeftButton);
        QFile saved(m_Dir.filePath(c.pWritten));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << c.pWritten;
        const QByteArray bytes = saved.readAll();
        ASSERT_EQ(16384, bytes.size());
        EXPECT_EQ(0, std::memcmp(bytes.constData(), m_pDlg->GetPlotter()->GetLut(), 16384));
        EXPECT_TRUE(m_pDlg->messages.empty());
    }
    EXPECT_FALSE(QFile::exists(m_Dir.filePath("gamma22")));

    // A path below a regular file can never be created.
    m_pDlg->saveName = m_Dir.filePath("noextension/below.lut");
    // noextension was written as a regular file by the last row, so this path fails for root too,
    // whom folder permissions would not stop.
    QTest::mouseClick(Child<QPushButton>("objSaveLutButton"), Qt::LeftButton);
    ASSERT_EQ(1u, m_pDlg->messages.size());
    EXPECT_EQ(QString("Open Lut file failed !"), m_pDlg->messages[0]);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What another local user leaves where the table is saved: a link of theirs in a sticky folder
// everybody may write or in a folder of their own, to a file only this user may write, and a pipe
// of theirs with a reader.
// The save is refused as an open failure and neither is written through.
TEST_F(LutDialogTest, SavesNeverWriteThroughWhatAnotherUserPlanted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of another user need root to be made";
    Open(16384);
    const uid_t other = 65534;
    const QString shared = m_Dir.filePath("shared");
    const QString mine = m_Dir.filePath("private/target.lut");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(m_Dir.filePath("private")));
    // chmod sets the exact modes, since those that mkpath leaves depend on the umask.
    ASSERT_EQ(0, chmod(QFile::encodeName(shared).constData(), 01777));
    ASSERT_EQ(0, chmod(QFile::encodeName(m_Dir.filePath("private")).constData(), 0700));
    const QString theirs = m_Dir.filePath("a1dir");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(0, chown(QFile::encodeName(theirs).constData(), other, other));
    // The folder in the third row is not sticky, so a check that looked only for sticky folders
    // would miss it.
    struct ROW
    {
        QString path;
        bool pipe;
    } rows[] = {
        {shared + "/link.lut", false},
        {shared + "/pipe.lut", true},
        {theirs + "/important.lut", false},
    };
    m_pDlg->saveFilter = "Lut file (*.*)";
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.path.toStdString());
        WriteFile("private/target.lut", "mine");
        const QByteArray path = QFile::encodeName(row.path);
        ASSERT_EQ(0, row.pipe ? mkfifo(path.constData(), 0666) : symlink(QFile::encodeName(mine).constData(), path.constData()));
        // lchown changes the owner of the link itself; chown would follow it and give away the
        // target.
        ASSERT_EQ(0, lchown(path.constData(), other, other));
        // Non-blocking, as opening a FIFO for reading otherwise waits for a writer. With a reader
        // present even a non-blocking write open would succeed, so the refusal cannot come merely
        // from nobody listening.
        const int reader = row.pipe ? open(path.constData(), O_RDONLY | O_NONBLOCK) : -1;
        m_pDlg->messages.clear();
        m_pDlg->saveName = row.path;
        QTest::mouseClick(Child<QPushButton>("objSaveLutButton"), Qt::LeftButton);
        ASSERT_EQ(1u, m_pDlg->messages.size());
        EXPECT_EQ(QString("Open Lut file failed !"), m_pDlg->messages[0]);
        EXPECT_EQ(QByteArray("mine"), ReadAll(mine));
        if (reader >= 0)
        {
            char got[8];
            // read gives 0 when no writer holds the pipe and -1 when one does but has sent
            // nothing; a positive count means that table bytes arrived.
            EXPECT_GE(0, read(reader, got, sizeof got)) << "nothing went into the pipe";
            close(reader);
        }
    }
}

// Opening a FIFO for reading waits for a writer: a load refuses it at once. Should the load ever
// wait, a writer comes after two seconds and feeds it a whole table, which the test then sees.
TEST_F(LutDialogTest, LoadingAFifoIsRefusedWithoutWaiting)
{
    Open(16384);
    const QString fifo = m_Dir.filePath("pipe.lut");
    ASSERT_EQ(0, mkfifo(QFile::encodeName(fifo).constData(), 0600));
    // With no reader on the FIFO a non-blocking write open fails at once, so after a refused load
    // the thread just returns. If the load were waiting, the open would succeed, and the 16384
    // bytes fit the default buffer of a Linux pipe.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int fd = open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        const QByteArray table = Ramp(16384, 7);
        EXPECT_EQ(16384, write(fd, table.constData(), table.size()));
        close(fd);
    });
    const std::vector<uint32_t> before = Lut();
    m_pDlg->openName = fifo;
    QTest::mouseClick(Child<QPushButton>("objOpenLutButton"), Qt::LeftButton);
    // Joined before any ASSERT, because an ASSERT returns from the test and destroying a joinable
    // std::thread terminates the process.
    writer.join();
    ASSERT_EQ(1u, m_pDlg->messages.size());
    EXPECT_EQ(QString("Open Lut file failed !"), m_pDlg->messages[0]);
    EXPECT_EQ(before, Lut());
}

// On a full disk (a small tmpfs in a mount namespace of a child of its own) a save over an old
// table fails as a write failure and keeps the old table whole, and a new name is not left behind.
TEST_F(LutDialogTest, SavingToAFullDiskKeepsTheOldTable)
{
    Open(16384);
    const std::string folder = QFile::encodeName(m_Dir.filePath("disk")).toStdString();
    ASSERT_TRUE(QDir().mkpath(m_Dir.filePath("disk")));
    // The child works on its own copy of the dialog. It prints and counts its failures, since a
    // gtest failure recorded there would stay in the child's memory; the parent sees only the exit
    // code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The order matters: leave the shared mount namespace, make all mounts private so that
        // nothing propagates back, then mount. The tmpfs goes away with the child's namespace.
        // Code 77 tells the parent to skip, not fail.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        const std::string old = folder + "/old.lut";
        {
            std::ofstream file(old, std::ios::binary);
            file << "the old table";
        }
        {
            std::ofstream filler(folder + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Each block is flushed so that a full disk sets the stream's error state and ends the
            // loop.
            while (filler.write(block.data(), block.size()))
                filler.flush();
        }
        int failures = 0;
        for (const std::string& name : {old, folder + "/new.lut"})
        {
            const int32_t result = m_pDlg->SaveLutFile(QString::fromStdString(name));
            if (result != LUT_ERR_WRITE_FILE)
            {
                std::fprintf(stderr, "%s: result %d\n", name.c_str(), result);
                ++failures;
            }
        }
        std::ifstream kept(old, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        if (bytes != "the old table")
        {
            std::fprintf(stderr, "the old table became %zu bytes\n", bytes.size());
            ++failures;
        }
        // The two names are old.lut and filler; a third would be new.lut or a temporary file left
        // by the failed save.
        size_t names = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            (void)entry;
            ++names;
        }
        if (names != 2)
        {
            std::fprintf(stderr, "%zu names in the folder, wanted the old table and the filler\n", names);
            ++failures;
        }
        // _exit keeps the child from running the remaining tests and from flushing output buffers
        // copied from the parent a second time.
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(LutDialogTest, ParameterAndPointCommitsKeepTheirRanges)
{
    Open(16384);
    Commit("objGammaLineEdit", "3");
    EXPECT_EQ(QString("1"), Child<QLineEdit>("objGammaLineEdit")->text());
    ASSERT_EQ(1u, m_pDlg->messages.size());
    EXPECT_EQ(QString("The value is out of range, \nplease enter a value between 0.5~2.2 ! "), m_pDlg->messages[0]);
    Commit("objGammaLineEdit", "2.2");
    EXPECT_DOUBLE_EQ(2.2, m_pDlg->GetPlotter()->GetGamma());
    EXPECT_EQ(1u, m_pDlg->messages.size());

    Plotter* pPlotter = m_pDlg->GetPlotter();
    // Pixel (130, 129) is table (2048, 2048): (130 - 2) * 16 across and (257 - 129) * 16 up.
    QMouseEvent move(QEvent::MouseMove, QPoint(130, 129), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pPlotter, &move);
    // Put the curve under the pointer first: the identity passes through (130, 129).
    Commit("objGammaLineEdit", "1");
    QApplication::sendEvent(pPlotter, &move);
    QTest::mousePress(pPlotter, Qt::LeftButton, Qt::NoModifier, QPoint(130, 129));
    QTest::mouseRelease(pPlotter, Qt::LeftButton, Qt::NoModifier, QPoint(130, 129));
    ASSERT_TRUE(pPlotter->HasSelectedPoint());
    ASSERT_TRUE(Child<QLineEdit>("objPointYLineEdit")->isVisible());

    struct CASE
    {
        const char* pEdit;
        QString text;
        QString shown;
        QString message;
    };
    const QString y = "The value is out of range, \nplease enter a value between 0~4080 ! ";
    const QString x = "The value is out of range, \nplease enter a value between 64~4096 ! ";
    // A refused Y takes the nearest limit. A refused X stops 64 inside it: 4096 - 64 = 4032 and 64
    // + 64 = 128. A fraction is cut off without a message. The last row for each edit sets the
    // position that is checked after the loop.
    const CASE cases[] = {
        {"objPointYLineEdit", "5000", "4080", y},
        {"objPointYLineEdit", "-3", "0", y},
        {"objPointYLineEdit", "12.9", "12", ""},
        {"objPointXLineEdit", "5000", "4032", x},
        {"objPointXLineEdit", "10", "128", x},
        {"objPointXLineEdit", "1000", "1000", ""},
    };
    for (const CASE& c : cases)
    {
        m_pDlg->messages.clear();
        Commit(c.pEdit, c.text);
        EXPECT_EQ(c.shown, Child<QLineEdit>(c.pEdit)->text()) << c.text.toStdString();
        if (c.message.isEmpty())
            EXPECT_TRUE(m_pDlg->messages.empty()) << c.text.toStdString();
        else
            EXPECT_EQ(std::vector<QString>{c.message}, m_pDlg->messages) << c.text.toStdString();
    }
    // The point now sits at (1000, 12) and the table follows it.
    EXPECT_EQ(0u, Lut()[992]);
    // Return in an edit commits that edit only: no button of the dialog is pressed with it.
    EXPECT_EQ(0, m_pDlg->openDialogs);
}

TEST_F(LutDialogTest, PointXFollowsTheSelectedPointsLimits)
{
    Open(16384);
    Plotter* pPlotter = m_pDlg->GetPlotter();
    // Reads the curve at a pixel column and clicks right on it. Column 66 is table column (66 - 2)
    // * 16 = 1024.
    const auto addNearCurve = [&](int x) {
        const int v = (x - 2) * 16;
        const QPoint pos = pPlotter->ValueToPixel(QPoint(v, static_cast<int>(pPlotter->GetLut()[v])));
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pPlotter, &move);
        QTest::mouseClick(pPlotter, Qt::LeftButton, Qt::NoModifier, pos);
    };
    addNearCurve(66);
    addNearCurve(30); // between the left end point and the first: limits 64 .. 1024
    // The limits come from the neighbours' pixel columns: (2 + 2) * 16 = 64 from the left end
    // point and (66 - 2) * 16 = 1024 from the first added point.
    ASSERT_EQ(64, pPlotter->GetSelectedPointMinX());
    ASSERT_EQ(1024, pPlotter->GetSelectedPointMaxX());

    const QString message = "The value is out of range, \nplease enter a value between 64~1024 ! ";
    struct CASE
    {
        QString text;
        QString shown;
        bool bMessage;
    };
    for (const CASE& c : {CASE{"2000", "960", true}, CASE{"10", "128", true}, CASE{"500", "500", false}})
    {
        m_pDlg->messages.clear();
        Commit("objPointXLineEdit", c.text);
        EXPECT_EQ(c.shown, Child<QLineEdit>("objPointXLineEdit")->text()) << c.text.toStdString();
        EXPECT_EQ(c.bMessage ? std::vector<QString>{message} : std::vector<QString>{}, m_pDlg->messages);
    }
    // The curve passes through the point at x 500 (table column 496); typing the limits
    // themselves moves nothing.
    const uint32_t y = Child<QLineEdit>("objPointYLineEdit")->text().toUInt() / 16 * 16;
    ASSERT_EQ(y, pPlotter->GetLut()[496]);
    QLineEdit* pX = Child<QLineEdit>("objPointXLineEdit");
    // setText does not count as user input; only the key click types. 102 itself lies inside the
    // limits, so the unmoved point also shows that setText alone changes nothing.
    const auto typeLast = [&](const char* pStart, char last) {
        pX->setText(pStart);
        pX->end(false);
        QTest::keyClick(pX, last);
    };
    typeLast("102", '4');
    EXPECT_EQ(y, pPlotter->GetLut()[496]) << "1024";
    typeLast("6", '4');
    EXPECT_EQ(y, pPlotter->GetLut()[496]) << "64";
    typeLast("64", '0'); // 640 lies inside the limits
    // No Return was pressed: a value inside the limits moves the point as it is typed.
    EXPECT_NE(y, pPlotter->GetLut()[496]);
}

// Neighbours closer than the 64-unit margin: a committed X still lands within the limits, so the
// points keep their x order and the table stays a curve.
TEST_F(LutDialogTest, PointXBetweenCloseNeighboursStaysWithinTheLimits)
{
    Open(16384);
    Plotter* pPlotter = m_pDlg->GetPlotter();
    const auto pressAt = [&](const QPoint& pos) {
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pPlotter, &move);
        QTest::mouseClick(pPlotter, Qt::LeftButton, Qt::NoModifier, pos);
    };
    // Taken from the edits, so later presses hit the point where it landed, not where the click
    // aimed.
    const auto selectedPixel = [&] {
        return pPlotter->ValueToPixel(QPoint(Child<QLineEdit>("objPointXLineEdit")->text().toInt(),
                                             Child<QLineEdit>("objPointYLineEdit")->text().toInt()));
    };
    const auto addNearCurve = [&](int x) {
        const int v = (x - 2) * 16;
        pressAt(pPlotter->ValueToPixel(QPoint(v, static_cast<int>(pPlotter->GetLut()[v]))));
        return selectedPixel();
    };
    // The points start 9 pixels apart, because a press closer to an existing point could pick that
    // one instead of adding another. The arrow keys then bring the neighbours in, one pixel per
    // key.
    const QPoint a = addNearCurve(100);
    const QPoint c = addNearCurve(118);
    const QPoint b = addNearCurve(109);
    pressAt(c);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(pPlotter, Qt::Key_Left); // c to 112
    pressAt(a);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(pPlotter, Qt::Key_Right); // a to 106
    pressAt(b);
    ASSERT_EQ(108 * 16, pPlotter->GetSelectedPointMinX());
    ASSERT_EQ(110 * 16, pPlotter->GetSelectedPointMaxX());

    // The limits are 1728 and 1760, only 32 apart. The usual margin would turn 5000 into 1760 - 64
    // = 1696, below the lower limit.
    for (const char* pText : {"5000", "10"})
    {
        Commit("objPointXLineEdit", pText);
        const int x = Child<QLineEdit>("objPointXLineEdit")->text().toInt();
        EXPECT_GE(x, 108 * 16) << pText;
        EXPECT_LE(x, 110 * 16) << pText;
    }
    const uint32_t* pLut = pPlotter->GetLut();
    for (int i = 1; i < Plotter::kLutSize; ++i)
        ASSERT_LE(pLut[i], 4095u) << i;
}

// Leaving an edit commits it as Return does, whatever its text.
TEST_F(LutDialogTest, FocusLossCommitsTheEdit)
{
    Open(16384);
    // Qt delivers focus changes only in the active window, so the test waits for activation first.
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    Commit("objBrightnessLineEdit", "40");
    ASSERT_EQ(40, m_pDlg->GetPlotter()->GetBrightness());
    QLineEdit* pBrightness = Child<QLineEdit>("objBrightnessLineEdit");
    pBrightness->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pBrightness->hasFocus(); }));
    // Empty text commits as 0, which is why 40 was set before. It brings no message: the
    // comparison at the end finds only the one for gamma.
    pBrightness->clear();
    Child<QLineEdit>("objContrastLineEdit")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pBrightness->hasFocus(); }));
    EXPECT_EQ(0, m_pDlg->GetPlotter()->GetBrightness());

    QLineEdit* pGamma = Child<QLineEdit>("objGammaLineEdit");
    pGamma->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pGamma->hasFocus(); }));
    pGamma->setText("abc");
    pBrightness->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pGamma->hasFocus(); }));
    EXPECT_EQ(QString("1"), pGamma->text());
    EXPECT_EQ(std::vector<QString>{"The value is out of range, \nplease enter a value between 0.5~2.2 ! "},
              m_pDlg->messages);
}

TEST_F(LutDialogTest, CameraTableIsWrittenAndReadBack)
{
    Open(16384);
    const std::vector<uint32_t> drawn = Lut();
    QTest::mouseClick(Child<QPushButton>("objWriteLutButton"), Qt::LeftButton);
    EXPECT_TRUE(m_pDlg->messages.empty());
    EXPECT_EQ(0, std::memcmp(m_Port.memory.data() + kLutAddress, drawn.data(), 16384));

    // Changed from outside, then read.
    for (size_t i = 0; i < 4096; ++i)
        m_Port.Store32LE(kLutAddress + 4 * i, static_cast<uint32_t>(4095 - i));
    // Entry i now holds 4095 - i, the identity reversed, so a table that was not read would show
    // at both ends.
    QTest::mouseClick(Child<QPushButton>("objReadLutButton"), Qt::LeftButton);
    EXPECT_TRUE(m_pDlg->messages.empty());
    EXPECT_EQ(4095u, Lut()[0]);
    EXPECT_EQ(0u, Lut()[4095]);

    // A refusal by the port's own exception class is reported, and the dialog goes on.
    m_Port.bRefuse = true;
    QTest::mouseClick(Child<QPushButton>("objWriteLutButton"), Qt::LeftButton);
    EXPECT_EQ(std::vector<QString>{"Set Lut error ! whether is acquiring."}, m_pDlg->messages);
    m_pDlg->messages.clear();
    QTest::mouseClick(Child<QPushButton>("objReadLutButton"), Qt::LeftButton);
    EXPECT_EQ(std::vector<QString>{"Unkown Error !"}, m_pDlg->messages);
    EXPECT_EQ(4095u, Lut()[0]);
}

// A register longer than the table must not be read into it.
TEST_F(LutDialogTest, CameraTableOfAnotherLengthIsRefused)
{
    // 20000 bytes are 5000 entries, 904 more than the table holds. The sevens would show up if
    // even part of the register were copied.
    Open(20000);
    const std::vector<uint32_t> before = Lut();
    for (size_t i = 0; i < 5000; ++i)
        m_Port.Store32LE(kLutAddress + 4 * i, 7);
    QTest::mouseClick(Child<QPushButton>("objReadLutButton"), Qt::LeftButton);
    EXPECT_EQ(std::vector<QString>{"Unkown Error !"}, m_pDlg->messages);
    EXPECT_EQ(before, Lut());
}

TEST_F(LutDialogTest, ShowAndHideAreReported)
{
    Open(16384);
    std::vector<int32_t> types;
    // Connected after Open has already shown the window, so only the hide and show below are
    // recorded.
    QObject::connect(m_pDlg.get(), &CurveLutToolDlg::SigDlgStatusChanged,
                     [&types](const PLUGIN_MSG& msg) { types.push_back(msg.MsgType); });
    m_pDlg->hide();
    m_pDlg->show();
    EXPECT_EQ((std::vector<int32_t>{PLUGIN_MSG_GUI_HIDDEN, PLUGIN_MSG_GUI_SHOWN}), types);
    EXPECT_EQ(QSize(610, 346), m_pDlg->size());
    EXPECT_EQ(QString("(-50~100)"), Child<QLabel>("objContrastRangeLabel")->text());
    EXPECT_TRUE(m_pDlg->grab().save(QString(ZV_SCREENSHOT_DIR) + "/curvelut-dialog.png"));
}

} // namespace

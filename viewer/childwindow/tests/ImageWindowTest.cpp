// The image window's parts without a camera: the saving thread, the default file name, the
// window state, the plug-in record, the scroll bars, the sub-window and the MDI area.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHelpEvent>
#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "PluginTestSupport.h"
#include "ViewerTestSupport.h"
#include "childwindow/ChildWindow.h"
#include "childwindow/IOThread.h"
#include "childwindow/MdiSubWindow.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MdiArea.h"
#include "shared/SafeFileName.h"

namespace {

// A 3 x 2 picture whose every pixel differs, so that a flip or a swap shows.
QImage Pattern(QImage::Format format) {
    // A step to the right adds 40 to red and takes 30 from blue; a step down adds 100 to green and
    // takes 7 from blue. Pixel (2, 1) is therefore (90, 120, 133).
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(10 + x * 40, 20 + y * 100, 200 - x * 30 - y * 7));
    return image.convertToFormat(format);
}

TEST(FlipAndSwapRgb, MirrorsVerticallySwapsRedAndBlueAndUndoesItself) {
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
        const QImage image = Pattern(format);
        const QImage flipped = FlipAndSwapRgb(image);
        // This pixel is (90, 20, 140) at the right end of the top row. It must turn up as (140,
        // 20, 90) at the right end of the bottom row: the rows change places, the columns do not.
        const QRgb source = image.pixel(2, 0);
        EXPECT_EQ(qRgb(qBlue(source), qGreen(source), qRed(source)), flipped.pixel(2, 1)) << format;
        EXPECT_EQ(image, FlipAndSwapRgb(flipped)) << format;
    }
}

TEST(CInternalChildWindow, DefaultImageNameIsTheFolderAndAStampOfTheTime) {
    struct Case {
        QDateTime when;
        QString name;
    };
    // A year below 1000 is padded to four places with a blank, the other fields with zeros.
    // Milliseconds take three places, so 45 gives 045.
    const Case cases[] = {
        {QDateTime(QDate(2016, 8, 5), QTime(14, 3, 7, 45)), "/data/2016-08-05_14_03_07_045"},
        {QDateTime(QDate(2026, 12, 31), QTime(0, 0, 0, 0)), "/data/2026-12-31_00_00_00_000"},
        {QDateTime(QDate(999, 1, 2), QTime(23, 59, 59, 999)), "/data/ 999-01-02_23_59_59_999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name.toStdString(), CInternalChildWindow::__MakeImageFileName("/data", c.when).toStdString());
    }
}

TEST(CInternalChildWindow, StateRecordDefaultsAndTheWindowsOwnState) {
    const CResizeWindow::INTER_STATE fresh;
    EXPECT_TRUE(fresh.strTitle.isEmpty());
    EXPECT_EQ(100, fresh.nZoomRatio);
    EXPECT_EQ(0.0, fresh.dDispFps);
    EXPECT_EQ(0.0, fresh.dAcqFps);
    EXPECT_EQ(0u, fresh.nFrameCount);
    EXPECT_EQ(3, fresh.emZoomStyle);
    EXPECT_EQ(nullptr, fresh.pResizeWindow);
    EXPECT_EQ(0, fresh.nValidMask);

    bool showIncomplete = true;
    CChildWindow child(nullptr, nullptr, nullptr, showIncomplete);
    CInternalChildWindow* window = child.GetInternalWindow();
    EXPECT_TRUE(window->IsShowIncompleteFrame());
    EXPECT_EQ(QSize(200, 200), window->minimumSize());
    CResizeWindow::INTER_STATE state;
    window->GetInterState(state);
    // A record filled by the window has every bit of the mask set, while a fresh one has none.
    EXPECT_EQ(-1, state.nValidMask);
    EXPECT_EQ(window, state.pResizeWindow);
    // Adding 0.5 before the cut to an integer rounds to the nearest percent, so 41.667 would give
    // 42.
    EXPECT_EQ(static_cast<int32_t>(window->GetZoomPercent() + 0.5), state.nZoomRatio);
    EXPECT_EQ(window->GetZoomStyle(), state.emZoomStyle);
    EXPECT_EQ(0u, state.nFrameCount);
}

// Without a device every camera field stays zero; the language and the parent are always set.
TEST(CInternalChildWindow, PluginRecordWithoutADeviceCarriesOnlyLanguageAndParent) {
    QWidget parent;
    const PLUGIN_INIT_PARAM param = CInternalChildWindow::MakePluginInitParam(nullptr, nullptr, &parent);
    PLUGIN_INIT_PARAM expected;
    // The records are compared byte by byte below, padding included, so the expected one is
    // cleared as a whole before its two fields are set.
    std::memset(&expected, 0, sizeof expected);
    expected.Language = CAppSettingManager::GetStartupSettings().Language;
    expected.Parent = &parent;
    EXPECT_EQ(0, std::memcmp(&expected, &param, sizeof param));
    // Plug-ins are loaded as separate binaries and have to agree with the viewer on this layout,
    // so a field that is added or changes its size shows up here.
    EXPECT_EQ(184u, sizeof param);
}

// Gives each test a temporary folder of its own, which is removed with its files when the fixture
// is destroyed. A CIOThread local to a test body has ended by then, so no save is still writing
// into it.
class CIOThreadTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    // The result of one save, waited for through the queued signal.
    // The thread reports before it goes idle, so an idle thread has reported its one save.
    static std::pair<QString, bool> Result(CIOThread& thread, QSignalSpy& saved) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return thread.GetCommand() == IO_CMD_NONE; }, 10000));
        EXPECT_EQ(1, saved.count());
        // takeFirst must not be called on an empty list, so a missing report comes back as an
        // empty name and false.
        if (saved.isEmpty())
            return {};
        // Taking the entry out empties the spy, so the next save can again be checked against a
        // count of 1.
        const QList<QVariant> arguments = saved.takeFirst();
        return {arguments.at(0).toString(), arguments.at(1).toBool()};
    }
    QTemporaryDir m_dir;
};

TEST_F(CIOThreadTest, SavesEachFormatFromTheDrawingLayout) {
    CIOThread thread;
    QSignalSpy saved(&thread, &CIOThread::SigImageSaved);
    // The saving thread expects the layout used for drawing and turns it back for the file. The
    // pattern is therefore flipped here and compared unflipped below.
    const QImage drawing = FlipAndSwapRgb(Pattern(QImage::Format_RGB888));
    for (const char* name : {"picture.png", "picture.bmp"}) {  // lossless: the file layout comes back
        thread.SaveImage(drawing, Path(name));
        EXPECT_EQ(std::make_pair(Path(name), true), Result(thread, saved)) << name;
        // QImage's comparison takes the format into account, and a loaded file may come back in
        // another one, so both sides are brought to RGB32.
        EXPECT_EQ(Pattern(QImage::Format_RGB32), QImage(Path(name)).convertToFormat(QImage::Format_RGB32)) << name;
    }
    // Handed over without a copy: a change the caller makes after the post never reaches the file.
    QImage mine = drawing.copy();
    thread.SaveImage(mine, Path("handed.png"));
    // QImage shares its pixels until one side writes. The fill makes this image detach and paint
    // pixels of its own, so a save that still holds the earlier ones keeps the pattern.
    mine.fill(Qt::black);
    EXPECT_EQ(std::make_pair(Path("handed.png"), true), Result(thread, saved));
    EXPECT_EQ(Pattern(QImage::Format_RGB32), QImage(Path("handed.png")).convertToFormat(QImage::Format_RGB32));
    // JPEG does not keep the exact colours, so only the size is compared.
    thread.SaveImage(drawing, Path("picture.jpg"));
    EXPECT_EQ(std::make_pair(Path("picture.jpg"), true), Result(thread, saved));
    EXPECT_EQ(QSize(3, 2), QImage(Path("picture.jpg")).size());

    const QByteArray bytes("\x01\x02\x03\x04\x05", 5);
    thread.SaveRawImage(CRawImage(bytes.data(), bytes.size()), Path("frame.raw"));
    EXPECT_EQ(std::make_pair(Path("frame.raw"), true), Result(thread, saved));
    QFile raw(Path("frame.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes, raw.readAll());
}

TEST_F(CIOThreadTest, SavesThatCannotBeWrittenReportFalseAndTheThreadGoesOn) {
    CIOThread thread;
    QSignalSpy saved(&thread, &CIOThread::SigImageSaved);
    const QImage drawing = Pattern(QImage::Format_RGB888);
    struct Case {
        QString path;
        bool raw;
    };
    // The cases are a suffix no image format has, no suffix at all, a folder that does not exist,
    // and a raw image without bytes. Each must report its own path with false and leave no file
    // behind.
    const Case cases[] = {
        {Path("picture.unknown"), false}, {Path("nodot"), false}, {Path("missing/picture.png"), false},
        {Path("empty.raw"), true},
    };
    // A filled raw save first: the empty one after it must not write the earlier bytes.
    thread.SaveRawImage(CRawImage("abc", 3), Path("earlier.raw"));
    EXPECT_TRUE(Result(thread, saved).second);
    for (const Case& c : cases) {
        if (c.raw)
            thread.SaveRawImage(CRawImage(), c.path);
        else
            thread.SaveImage(drawing, c.path);
        EXPECT_EQ(std::make_pair(c.path, false), Result(thread, saved)) << c.path.toStdString();
        EXPECT_FALSE(QFile::exists(c.path)) << c.path.toStdString();
    }
    thread.SaveImage(QImage(), Path("null.png"));
    EXPECT_FALSE(Result(thread, saved).second);
}

// What another local user leaves in a sticky folder everybody may write (as /tmp), or in a folder
// of their own there: a link of theirs to a file only this user may write, a pipe of theirs with a
// reader, the temporary names earlier versions would have used as links. No save of any format writes through them; each failure names
// the file and why.
TEST_F(CIOThreadTest, NoSaveWritesThroughWhatAnotherUserPlanted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "files of another user need root to be made";
    const uid_t other = 65534;
    const QString shared = Path("shared");
    const QString mine = Path("private/target");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(Path("private")));
    // Writable for everybody, with the sticky bit. The mode is set by chmod because the one a new
    // folder gets depends on the umask.
    ASSERT_EQ(0, chmod(QFile::encodeName(shared).constData(), 01777));
    ASSERT_EQ(0, chmod(QFile::encodeName(Path("private")).constData(), 0700));
    ASSERT_TRUE(QDir().mkpath(shared + "/a1dir"));
    ASSERT_EQ(0, chown(QFile::encodeName(shared + "/a1dir").constData(), other, other));
    const auto plant = [&](const QString& name, bool pipe) {
        const QByteArray path = QFile::encodeName(shared + "/" + name);
        EXPECT_EQ(0, pipe ? mkfifo(path.constData(), 0666) : symlink(QFile::encodeName(mine).constData(), path.constData()));
        // lchown changes the owner of the link itself. A plain chown would follow the link and
        // give away the target instead.
        EXPECT_EQ(0, lchown(path.constData(), other, other));
    };
    CIOThread thread;
    QSignalSpy saved(&thread, &CIOThread::SigImageSaved);
    const QImage drawing = FlipAndSwapRgb(Pattern(QImage::Format_RGB888));
    // The third column is the end of the expected message. A link is refused with the same words
    // for each format, also inside the other user's folder, while a pipe is refused for not being
    // a regular file.
    struct ROW {
        const char* name;
        bool pipe;
        const char* why;
    } rows[] = {{"link.bmp", false, "Permission denied"}, {"link.png", false, "Permission denied"},
                {"link.jpg", false, "Permission denied"}, {"link.raw", false, "Permission denied"},
                {"pipe.bmp", true, "not a regular file"}, {"pipe.raw", true, "not a regular file"},
                {"a1dir/important.png", false, "Permission denied"},
                {"a1dir/important.raw", false, "Permission denied"}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The target is written afresh for each row, so that damage done through one link is not
        // blamed on the next.
        QFile target(mine);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write("mine");
        target.close();
        plant(row.name, row.pipe);
        // With O_NONBLOCK the open returns although nobody writes yet. The reader has to be there:
        // without one, a writer's own open would block or fail, and the row would not show that
        // the save refuses the pipe.
        const int reader = row.pipe ? open(QFile::encodeName(shared + "/" + row.name).constData(), O_RDONLY | O_NONBLOCK) : -1;
        if (QString(row.name).endsWith(".raw"))
            thread.SaveRawImage(CRawImage("frame", 5), shared + "/" + row.name);
        else
            thread.SaveImage(drawing, shared + "/" + row.name);
        // Waits for both the idle thread and the report, so that the next row starts with neither
        // a running save nor a leftover signal.
        ASSERT_TRUE(QTest::qWaitFor([&] { return thread.GetCommand() == IO_CMD_NONE && saved.count() == 1; }, 10000));
        const QList<QVariant> result = saved.takeFirst();
        EXPECT_FALSE(result.at(1).toBool());
        EXPECT_TRUE(result.at(2).toString().endsWith(shared + "/" + row.name + ": " + row.why))
            << result.at(2).toString().toStdString();
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        EXPECT_EQ(QByteArray("mine"), target.readAll());
        target.close();
        if (reader >= 0) {
            char got[8];
            // An empty pipe gives 0 when no writer has it open, or -1 when one still has. A
            // positive count would mean that bytes of the image arrived.
            EXPECT_GE(0, read(reader, got, sizeof got)) << "nothing went into the pipe";
            close(reader);
        }
    }
    // The names earlier versions tried one after the other are no obstacle and are never written.
    for (int n = 0; n < 100; ++n)
        plant(QString(".new.png.%1.%2.tmp").arg(getpid()).arg(n), false);
    thread.SaveImage(drawing, shared + "/new.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.GetCommand() == IO_CMD_NONE && saved.count() == 1; }, 10000));
    EXPECT_TRUE(saved.takeFirst().at(1).toBool());
    // The target still holds the text from the last row, so a write through any of the 100 links
    // would show here.
    QFile target(mine);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("mine"), target.readAll());
    EXPECT_EQ(Pattern(QImage::Format_RGB32), QImage(shared + "/new.png").convertToFormat(QImage::Format_RGB32));
}

// A post followed at once by the end of the thread: the file is written before the thread ends.
TEST_F(CIOThreadTest, DestroyingRightAfterAPostWaitsForTheFile) {
    // At 3 bytes a pixel this is 12 MiB, and the raw save below is 1 MiB, so the write has little
    // chance of being finished before the thread object is destroyed. The pixels are left unset
    // because only the file's existence and size are checked.
    const QImage large(2048, 2048, QImage::Format_RGB888);
    for (const char* name : {"large.png", "large.raw"}) {
        {
            // Destroyed at the end of this inner block, before the file is looked for.
            CIOThread thread;
            if (QString(name).endsWith("raw")) {
                const QByteArray bytes(1 << 20, '\x7f');
                thread.SaveRawImage(CRawImage(bytes.data(), bytes.size()), Path(name));
            } else {
                thread.SaveImage(large, Path(name));
            }
        }
        EXPECT_TRUE(QFile::exists(Path(name))) << name;
        EXPECT_GT(QFileInfo(Path(name)).size(), 0) << name;
    }
}

// Saves posted from another thread as fast as it can, and from the thread's own report of the
// save before: each one is written and reported once, none replaced by the next.
TEST_F(CIOThreadTest, SavesPostedInATightLoopOrRightAfterAReportAreAllWritten) {
    constexpr int kSaves = 300;
    CIOThread thread;
    QSignalSpy saved(&thread, &CIOThread::SigImageSaved);  // read only once the thread has ended
    std::atomic<int> reports{0};
    // The direct connection runs the lambda on the saving thread at the moment of the report. The
    // count therefore needs no event loop, but it has to be atomic because the test thread reads
    // it meanwhile.
    QObject::connect(
        &thread, &CIOThread::SigImageSaved, &thread, [&](const QString&, bool) { ++reports; }, Qt::DirectConnection);
    std::thread poster([&] {
        // Every third save is a PNG and the others are raw, so 100 that need encoding are mixed
        // with 200 that do not.
        for (int i = 0; i < kSaves; ++i) {
            const QString name = Path(QString("loop%1.").arg(i));
            if (i % 3 == 0)
                thread.SaveImage(Pattern(QImage::Format_RGB888), name + "png");
            else
                thread.SaveRawImage(CRawImage(&i, sizeof i), name + "raw");
        }
    });
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports == kSaves; }, 60000)) << reports;

    int chained = 0;  // posted from the saving thread itself, between its report and going idle
    // Each report posts the next save until 300 have been chained. The counting slot stays
    // connected, so the total is 300 from the loop, 1 to start the chain and 300 in it, 601 in
    // all. Only the saving thread touches chained while this runs, so a plain int is enough.
    QObject::connect(
        &thread, &CIOThread::SigImageSaved, &thread,
        [&](const QString&, bool) {
            if (chained < kSaves)
                thread.SaveRawImage(CRawImage("c", 1), Path(QString("chain%1.raw").arg(chained++)));
        },
        Qt::DirectConnection);
    thread.SaveRawImage(CRawImage("c", 1), Path("chain-start.raw"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports == 2 * kSaves + 1; }, 60000)) << reports;
    thread.Quit();
    EXPECT_EQ(2 * kSaves + 1, saved.count());
    // All names differ, so there must be as many files as reports; two saves that ended up in one
    // file would make this count too low.
    EXPECT_EQ(2 * kSaves + 1, int(QDir(m_dir.path()).entryList(QDir::Files).size()));
    for (const QList<QVariant>& result : saved)
        EXPECT_TRUE(result.at(1).toBool()) << result.at(0).toString().toStdString();
}

// Makes _SetCommand callable from the test, so that a number can be posted that the public save
// methods do not use.
class CCommandPoster : public CIOThread {
public:
    using CIOThread::_SetCommand;
};

TEST_F(CIOThreadTest, AnUnknownCommandIsLoggedAndDropped) {
    QStringList lines;
    static QStringList* s_lines = nullptr;
    s_lines = &lines;
    // The handler is a plain function pointer, so the lambda cannot capture the local list and
    // reaches it through the static pointer.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines->append(text); });
    {
        CCommandPoster thread;
        thread._SetCommand(7);
        EXPECT_TRUE(QTest::qWaitFor([&] { return thread.GetCommand() == IO_CMD_NONE; }, 10000));
        QSignalSpy saved(&thread, &CIOThread::SigImageSaved);
        thread.SaveRawImage(CRawImage("x", 1), Path("after.raw"));
        EXPECT_TRUE(Result(thread, saved).second);
    }
    // Comes after the inner block, whose end also ends the saving thread. From here on that thread
    // cannot append to the list while it is read, nor after it is gone.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(lines.filter("Unknown command").size() == 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(QFile::exists(Path("after.raw")));
}

TEST(CChildWindow, ScrollRangesFollowTheZoomedImageAndNeverGoNegative) {
    bool showIncomplete = false;
    CChildWindow child(nullptr, nullptr, nullptr, showIncomplete);
    QScrollBar* horizontal = child.GetHorizontalScrollBar();
    QScrollBar* vertical = child.GetVerticalScrollBar();
    EXPECT_EQ(20, horizontal->singleStep());
    EXPECT_EQ(std::make_pair(0, 0), std::make_pair(horizontal->minimum(), horizontal->maximum()));
    EXPECT_EQ(std::make_pair(0, 0), std::make_pair(vertical->minimum(), vertical->maximum()));
    struct Case {
        QSize page, image;
        int horizontalMax, verticalMax;
    };
    // The maximum is the image size less the page size, but at least 0: 300 - 100 gives 200, 40 -
    // 50 gives 0, 101 - 100 gives 1 and 1000 - 100 gives 900.
    const Case cases[] = {
        {{100, 50}, {300, 40}, 200, 0},  // taller view than image: no vertical range
        {{400, 300}, {200, 100}, 0, 0},  // the whole image in view
        {{100, 100}, {101, 1000}, 1, 900},
    };
    for (const Case& c : cases) {
        child.SlotSetScrollBarPageStep(c.page);
        child.SlotSetScrollBarRangeMax(c.image);
        EXPECT_EQ(c.horizontalMax, horizontal->maximum()) << c.image.width();
        EXPECT_EQ(c.verticalMax, vertical->maximum()) << c.image.height();
        EXPECT_EQ(0, horizontal->minimum());
        EXPECT_EQ(c.page.width(), horizontal->pageStep());
    }
    QSignalSpy moved(&child, &CChildWindow::SigScrollBarPositionChanged);
    // The last row left a horizontal range of 0 to 1, so 1 is the largest value the bar accepts.
    // The one signal carries both positions, with the vertical bar still at 0.
    horizontal->setValue(1);
    ASSERT_EQ(1, moved.count());
    EXPECT_EQ(QPoint(1, 0), moved.at(0).at(0).toPoint());
}

// Two plug-ins, one failing its initialisation and one disabled: the window still comes up, shows
// the failure, and on close tells the disabled plug-in to hide its window before it reports.
TEST(CChildWindow, PluginFailuresAreShownAndClosingHidesEveryPluginWindowFirst) {
    PluginTest::CPluginFolder folder;
    const std::string observer = folder.Add("observer", "10-observer.plx");
    folder.Add("init_fail", "20-init_fail.plx");
    std::list<std::string> errors;
    Plugin::GetPluginLoader()->LoadPlugins(folder.Path(), errors);
    ASSERT_TRUE(errors.empty());
    {
        QString text;
        // The failure box is modal and opens inside the window's constructor, so the answer to it
        // has to be arranged beforehand. Without the click the constructor would not return.
        OnNextModal([&text](QWidget* modal) {
            QMessageBox* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(nullptr, box);
            text = box->text();
            box->buttons().front()->click();
        });
        bool showIncomplete = false;
        CChildWindow child(nullptr, nullptr, nullptr, showIncomplete);
        EXPECT_TRUE(MainSpace::IsConstructSuccess());
        EXPECT_TRUE(text.startsWith("Failed to initialize some plugins. Details:\r\n\r\n")) << text.toStdString();
        // The only blank line is the one that ends the heading; the details bring no further one.
        EXPECT_EQ(1, text.count("\r\n\r\n")) << text.toStdString();

        Plugin::IPluginManager* manager = child.GetInternalWindow()->DoGetPluginManager();
        ASSERT_NE(nullptr, manager);
        const Plugin::PluginAgencyList agencies = manager->GetAllPluginAgencies();
        // Just the observer is left, as the plug-in whose initialisation failed gets no agency.
        ASSERT_EQ(1u, agencies.size());
        Plugin::CPluginAgency agency = agencies.front();
        agency.SetPendingEnabled(false);
        manager->ApplyEnableStates();
        ASSERT_FALSE(agency.IsEnabled());
        // Empties the record of what starting and disabling the plug-in have left in it, so that
        // the messages taken later come from the closing alone.
        PluginTest::Record(observer).TakeMessages();

        std::vector<int32_t> messagesAtSignal;
        QObject listener;
        // The messages are taken inside the signal, which proves the order: the hide message must
        // already be there when the window reports itself closed. Read after close(), they would
        // show only that it came at some time.
        QObject::connect(&child, &CChildWindow::SigChildWndClosed, &listener,
                         [&] { messagesAtSignal = PluginTest::Record(observer).TakeMessages(); });
        child.close();
        EXPECT_EQ(std::vector<int32_t>{PLUGIN_MSG_HIDE_GUI}, messagesAtSignal);
    }
    // Comes after the inner block, because the window and its plug-in manager have to be gone
    // before the code of the plug-ins is unloaded.
    Plugin::GetPluginLoader()->UnloadPlugins();
}

TEST(CMdiSubWindow, ShowsNoToolTipAndCarriesTheLogo) {
    CMdiSubWindow subWindow;
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_TRUE(QApplication::sendEvent(&subWindow, &tip));
    EXPECT_FALSE(subWindow.windowIcon().isNull());
}

// An area with two image windows without cameras.
class CMdiAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_area.resize(800, 600);
        m_area.show();
        for (CChildWindow*& child : m_children) {
            bool showIncomplete = false;
            child = new CChildWindow(nullptr, nullptr, nullptr, showIncomplete);
            QMdiSubWindow* subWindow = m_area.AddSubWindow(child);
            ASSERT_NE(nullptr, subWindow);
            subWindow->show();
        }
    }
    void TearDown() override {
        for (CChildWindow* child : m_children) {
            // The fixture deletes the image windows itself, each one after it has been taken out
            // of the area. Both are gone before m_area, a member, is destroyed.
            m_area.RemoveSubWindow(child);
            delete child;
        }
    }
    // Goes by the child's parent instead of the area's list, so it also finds a sub-window that
    // has been closed and taken out of the area.
    QMdiSubWindow* SubWindow(int index) const { return qobject_cast<QMdiSubWindow*>(m_children[index]->parentWidget()); }
    int CurrentCount() const {
        return int(m_children[0]->IsCurrentWindow()) + int(m_children[1]->IsCurrentWindow());
    }

    CMdiArea m_area;
    CChildWindow* m_children[2] = {};
};

TEST_F(CMdiAreaTest, OnlyTheCurrentWindowsRatesAndPixelsPassButStartAndStopCountsAlways) {
    m_area.SlotSetCurrentChildWnd(m_children[1]);
    ASSERT_EQ(SubWindow(1), m_area.currentSubWindow());
    QSignalSpy fps(&m_area, &CMdiArea::SigFpsChanged);
    QSignalSpy pixel(&m_area, &CMdiArea::SigPixelPosChanged);
    QSignalSpy value(&m_area, &CMdiArea::SigPixelValueChanged);
    // The window that is not current tries both ways: through its own signals and through direct
    // calls of the area's slots. Rates sent with a null window must not pass either.
    emit m_children[0]->SigFpsChanged(5, 1.0, 2.0, m_children[0]);
    emit m_children[0]->SigPixelPosChanged(QPoint(1, 1), m_children[0]);
    emit m_children[0]->SigPixelValueChanged(qRgb(1, 2, 3), m_children[0]);
    m_area.SlotSetFps(5, 1.0, 2.0, m_children[0]);
    m_area.SlotSetPixelPos(QPoint(1, 1), m_children[0]);
    m_area.SlotSetRgb(qRgb(1, 2, 3), m_children[0]);
    m_area.SlotSetFps(5, 1.0, 2.0, nullptr);
    EXPECT_EQ(0, fps.count() + pixel.count() + value.count());
    m_area.SlotSetFps(7, 3.0, 4.0, m_children[1]);
    m_area.SlotSetPixelPos(QPoint(2, 3), m_children[1]);
    m_area.SlotSetRgb(qRgb(4, 5, 6), m_children[1]);
    // Without a window argument the rates pass whichever window is current, so the spy holds two
    // entries, first 7 frames and then 9.
    m_area.SlotSetFps(9, 0.0, 0.0);  // a start or stop of the other window
    ASSERT_EQ(2, fps.count());
    EXPECT_EQ(7u, fps.at(0).at(0).value<size_t>());
    EXPECT_EQ(9u, fps.at(1).at(0).value<size_t>());
    EXPECT_EQ(QPoint(2, 3), pixel.at(0).at(0).toPoint());
    EXPECT_EQ(qRgb(4, 5, 6), value.at(0).at(0).value<QRgb>());
}

TEST_F(CMdiAreaTest, EachActivationLeavesExactlyOneCurrentWindowAndReportsItsState) {
    QSignalSpy states(&m_area, &CMdiArea::SigStateChanged);
    // The last round goes back to window 0, which shows that a window can become current again
    // after it has lost that place.
    for (int index : {0, 1, 0}) {
        // Cleared for each round, so that an activation has to bring exactly one report, that of
        // the new window and none for the old.
        states.clear();
        m_area.SlotSetCurrentChildWnd(m_children[index]);
        EXPECT_EQ(1, CurrentCount());
        EXPECT_TRUE(m_children[index]->IsCurrentWindow());
        ASSERT_EQ(1, states.count());
        const auto state = states.at(0).at(0).value<CResizeWindow::INTER_STATE>();
        EXPECT_EQ(-1, state.nValidMask);
        EXPECT_EQ(m_children[index]->GetInternalWindow(), state.pResizeWindow);
    }
}

TEST_F(CMdiAreaTest, ClosingTheLastSubWindowReportsAnEmptyStateThenTheSignalAndShowBringsItBack) {
    QStringList order;
    QObject listener;  // the connections end with the test, before the fixture tears down
    QObject::connect(&m_area, &CMdiArea::SigStateChanged, &listener, [&](CResizeWindow::INTER_STATE state) {
        order << QString("state %1 '%2'").arg(state.nValidMask).arg(state.strTitle);
    });
    QObject::connect(&m_area, &CMdiArea::SigLastMdiSubWindowClosed, &listener, [&] { order << "last"; });
    QSignalSpy closed(m_children[0], &CChildWindow::SigChildWndClosed);
    // Closing takes the sub-window out of the area without destroying it: the child keeps it as
    // its parent, while its own parent becomes null. ShowSubWindow relies on this when it puts the
    // window back further down.
    SubWindow(1)->close();
    EXPECT_EQ(nullptr, SubWindow(1)->parentWidget());
    EXPECT_FALSE(order.contains("last"));
    // A closed sub-window is not activated.
    m_area.SlotSetCurrentChildWnd(m_children[1]);
    EXPECT_NE(SubWindow(1), m_area.currentSubWindow());
    // Drops the states reported so far, so that the list below holds only what closing the last
    // sub-window causes.
    order.clear();
    SubWindow(0)->close();
    ASSERT_EQ(1, closed.count());
    EXPECT_EQ(m_children[0], closed.at(0).at(0).value<CChildWindow*>());
    // The mask is 1 and the title empty, unlike a window's own report, whose mask is -1. A
    // receiver can thus tell this state from that of an open window.
    EXPECT_EQ((QStringList{"state 1 ''", "last"}), order);
    EXPECT_EQ(nullptr, m_area.currentSubWindow());

    m_area.ShowSubWindow(m_children[1]);
    EXPECT_EQ(&m_area, SubWindow(1)->mdiArea());
    // The activation that had no effect while the sub-window was closed works once it is back in
    // the area.
    m_area.SlotSetCurrentChildWnd(m_children[1]);
    EXPECT_EQ(SubWindow(1), m_area.currentSubWindow());
    EXPECT_EQ(1, CurrentCount());
}

TEST_F(CMdiAreaTest, ShowIncompleteFrameReachesEveryWindowAlsoClosedOnes) {
    // A closed sub-window is no longer in the area, so the setting would miss this window if it
    // were passed on only to the sub-windows found there.
    SubWindow(0)->close();
    m_area.SlotShowIncompleteFrame(true);
    for (CChildWindow* child : m_children) {
        EXPECT_TRUE(child->GetInternalWindow()->IsShowIncompleteFrame());
    }
}

TEST(CMainWindow, ConnectionHintOnlyForATimeOutRightAfterTheFirstBraceOrAtTheStart) {
    struct Case {
        QString text;
        bool hint;
    };
    // The code is looked for right after the first brace, or at the start of a text without one.
    // Only its beginning is compared, so {-10112} gets the hint too. x-1011 has no brace and does
    // not start with the code, and {-101 is one digit short.
    const Case cases[] = {
        {"{-1011}Failed to start acquisition", true}, {"Start: {-1011} timeout", true},
        {"-1011: timeout", true},                     {"{-1010}Failed", false},
        {"Failed {-10112}", true},                    {"x-1011", false},
        {"", false},                                  {"{-101", false},
    };
    for (const Case& c : cases) {
        const QString text = CMainWindow::AddConnectionHint(c.text);
        EXPECT_TRUE(text.startsWith(c.text)) << c.text.toStdString();
        EXPECT_EQ(c.hint, text != c.text) << c.text.toStdString();
        if (c.hint) {
            EXPECT_EQ(c.text + "\nThe reason may be the camera has disconnected or has ever disconnected with the "
                               "computer. Please check the connection , close the camera and then open it again.",
                      text);
        }
    }
}

TEST(SafeFileName, ProposedFileNamesStayInTheirFolder) {
    struct Case {
        QString name, safe;
    };
    // Slashes, backslashes and control characters each become one underscore, and so do the dots
    // of a name part that is . or .. and nothing else. In ../../etc/x the first six characters
    // turn into six underscores, while the dot in v1.2 stays.
    const Case cases[] = {
        {"SIM0001 (ZV-U3V)", "SIM0001 (ZV-U3V)"}, {"a/b", "a_b"},       {"../../etc/x", "______etc_x"},
        {"..", "__"},                             {".", "_"},          {"cam\nera\t1", "cam_era_1"},
        {"back\\slash", "back_slash"},            {"v1.2", "v1.2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.safe.toStdString(), MainSpace::MakeSafeFileName(c.name).toStdString());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Google Test takes its own options out of argv, so the application object gets only what is
    // left.
    testing::InitGoogleTest(&argc, argv);
    // Widgets can be made only while an application object exists, so it is created before the
    // tests run and outlives them all.
    QApplication app(argc, argv);
    // The spies keep signal arguments as QVariants, which needs the type registered under the name
    // the signal uses. The frame counts are read back with value<size_t>().
    qRegisterMetaType<size_t>("size_t");
    return RUN_ALL_TESTS();
}

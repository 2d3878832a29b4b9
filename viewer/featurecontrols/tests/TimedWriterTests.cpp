// The timed writer on an injected clock, and the editor base's 200 ms refresh.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <functional>

#include "EditorTestSupport.h"
#include "FeatureTestMain.h"
#include "featurecontrols/FeatureWidget.h"
#include "featurecontrols/TimeNodeWriter.h"

namespace {

// One WriteToNode call. The clock is set to `at` just before it, so the offers of a case must be
// listed in ascending time.
struct OFFER {
    qint64 at;  // milliseconds of the injected clock
    qlonglong value;
};

struct TIMED_CASE {
    const char* name;
    std::vector<OFFER> offers;
    std::vector<qlonglong> written;  // in the order the node saw them
};

// The writer writes at once when more than 100 ms have passed since its last write, or since
// construction at 0; otherwise it keeps the newest offer. In the burst, 101 is past the limit and
// writes 1. The offers at 101, 121 and 141 come 0, 20 and 40 ms later, so 4 replaces 3, which
// replaced 2. In the last case 222 is 121 ms after the write at 101, so 3 goes out directly and
// the waiting 2 is dropped.
TEST(TimedWriter, WritesAtOnceOrKeepsTheNewestForTheTimer) {
    const std::vector<TIMED_CASE> cases = {
        {"a burst right after a write: the third value, once", {{101, 1}, {101, 2}, {121, 3}, {141, 4}}, {1, 4}},
        {"exactly 100 ms after construction defers", {{100, 9}}, {9}},
        {"an immediate write drops the value still waiting", {{101, 1}, {151, 2}, {222, 3}}, {1, 3}},
    };
    for (const TIMED_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CEditorNodeMap map;
        GenApi::INode* node = map.Node("FullRange");
        qint64 now = 0;
        CInt64TimeNodeWriter writer;
        writer.SetClock([&now] { return now; });
        writer.SetNode(node);
        std::vector<qlonglong> written;
        // Reads the register back from the port instead of trusting the offered value, so the list
        // shows what had reached the device when the signal came.
        QObject::connect(&writer, &CTimeNodeWriter::SigWriteSucceed,
                         [&](const GenApi::INode*) { written.push_back(int32_t(map.port.Load32LE(0x08))); });
        for (const OFFER& offer : c.offers) {
            now = offer.at;
            QString error;
            // A deferred offer also returns true; the result does not tell whether the value has
            // been written yet.
            EXPECT_TRUE(writer.WriteToNode(offer.value, error));
        }
        // The deferral timer runs on Qt's clock; wait until nothing is pending, then a little
        // longer so that a stray timer would show.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !writer.HasPendingValue(); }, 2000));
        QTest::qWait(150);
        EXPECT_EQ(written, c.written);
        // Compares the port's own count as well, to catch a write that sent no signal.
        EXPECT_EQ(map.port.writes, int(c.written.size()));
    }
}

TEST(TimedWriter, RefusalsCarryTheirTexts) {
    CEditorNodeMap map;
    qint64 now = 0;
    CInt64TimeNodeWriter writer;
    writer.SetClock([&now] { return now; });
    QString failure;
    QObject::connect(&writer, &CTimeNodeWriter::SigWriteFailed, [&](const GenApi::INode*, QString text) { failure = text; });
    struct CASE {
        GenApi::INode* node;
        QVariant value;
        const char* text;
    };
    const std::vector<CASE> cases = {
        {nullptr, qlonglong(1), "Null pointer of GenApi::INode"},
        {map.Node("Half"), qlonglong(1), "Invalid type of GenApi::INode (GenApi::IInteger expected)"},
        {map.Node("FullRange"), QString("many"), "Invalid type(qlonglong expected)"},
    };
    for (const CASE& c : cases) {
        // Moves past the 100 ms period each time, so that the offer is tried, and refused, within
        // the call instead of being kept for the timer.
        now += 101;
        writer.SetNode(c.node);
        QString error;
        EXPECT_FALSE(writer.WriteToNode(c.value, error));
        EXPECT_EQ(error, QString(c.text));
        // The signal must carry the same text as the out parameter. The three texts differ, so one
        // left over from the case before would fail here.
        EXPECT_EQ(failure, QString(c.text));
    }
    EXPECT_EQ(map.port.writes, 0);
}

// Counts refreshes; binds to any node.
class CCountingWidget : public CFeatureWidget {
public:
    void OnNodeCallback(GenApi::INode*) override { ++refreshes; }
    int refreshes = 0;

protected:
    // Accepts the node so that Init succeeds; the base version fails, as
    // BaseHooksReportAnInvalidVirtualCall shows.
    bool _DoSetFeatureNode(GenApi::INode*, QString&) override { return true; }
};

TEST(EditorBase, ManyChangesWithinOnePeriodGiveOneRefresh) {
    // The run with 0 changes shows that Init alone causes no refresh.
    for (int changes : {0, 10}) {
        SCOPED_TRACE(changes);
        CEditorNodeMap map;
        CCountingWidget widget;
        QString error;
        ASSERT_TRUE(widget.Init(map.Node("FullRange"), error));
        auto& integer = dynamic_cast<GenApi::IInteger&>(*map.Node("FullRange"));
        // No event is processed between the changes, so they all fall into one timer period.
        for (int n = 0; n < changes; ++n) {
            integer.SetValue(100 + n);
        }
        // Without changes no refresh is expected, so this wait would run its full 2 seconds and
        // fail.
        if (changes > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return widget.refreshes > 0; }, 2000));
        }
        // 450 ms spans two further 200 ms periods, enough for a surplus refresh to be counted.
        QTest::qWait(450);
        EXPECT_EQ(widget.refreshes, changes > 0 ? 1 : 0);
    }
}

// Hooks a class failed to override leave a line in the error log and fail.
TEST(EditorBase, BaseHooksReportAnInvalidVirtualCall) {
    CEditorNodeMap map;
    struct CASE {
        std::function<bool()> call;
        const char* line;
    };
    CFeatureWidget widget;
    CTimeNodeWriter writer(map.Node("FullRange"), nullptr);
    qint64 now = 1000;
    writer.SetClock([&now] { return now; });
    // Past the 100 ms period, so that WriteToNode reaches the hook during the call.
    now += 101;
    const std::vector<CASE> cases = {
        {[&] { QString error; return widget.Init(map.Node("FullRange"), error); },
         "featurecontrols\\FeatureWidget(113) CFeatureWidget::_DoSetFeatureNode: invalid virtual function called"},
        {[&] { QString error; return writer.WriteToNode(qlonglong(1), error); },
         "featurecontrols\\TimeNodeWriter(112) CTimeNodeWriter::_DoWriteToNode: invalid virtual function called"},
    };
    for (const CASE& c : cases) {
        EXPECT_FALSE(c.call());
        // Opened anew for each case, because the line is logged during the call just made. The
        // whole text must match, including the number in parentheses.
        QFile log(qgetenv("ZV_VIEWER_ERROR_LOG"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(c.line)) << c.line;
    }
    EXPECT_EQ(map.port.writes, 0);
}

// sendEvent delivers directly, without an event loop, and returns the result of the widget's event
// handling.
TEST(EditorBase, ToolTipEventsAreSwallowed) {
    CCountingWidget widget;
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_TRUE(QApplication::sendEvent(&widget, &event));
}

}  // namespace

int main(int argc, char** argv) {
    return RunFeatureTests(argc, argv);
}

// The editors on a simulated USB3 Vision camera's node maps, opened through the client library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "RealProducerFixture.h"
#include "featurecontrols/BoolNodeEditor.h"
#include "featurecontrols/CollectingNodeEditors.h"
#include "featurecontrols/CommandNodeEditor.h"
#include "featurecontrols/EnumNodeEditor.h"
#include "featurecontrols/FeatureWidgetFactory.h"
#include "featurecontrols/IntSpinBox.h"
#include "featurecontrols/IntegerEditor.h"
#include "featurecontrols/IntegerNodeEditor.h"
#include "featurewindow/GenApiNodeReader.h"
#include "featurewindow/GenApiNodeWriter.h"
#include "mainwindow/MainSpace.h"
#include "sim/SimCameraRegisters.h"

namespace {

// Gives each test an open simulated camera, a window for the editor under test and direct access
// to the camera's registers, so results can be checked without asking the node map.
class CameraEditors : public CRealProducerTest {
protected:
    // Set in the constructor because the base SetUp, which runs later, needs the count in place.
    CameraEditors() { m_CameraCount = 1; }
    void SetUp() override {
        CRealProducerTest::SetUp();
        for (const std::shared_ptr<IDevice>& device : AllDevices()) {
            m_Device = device;
        }
        // Without a device the loop leaves the pointer null, and the test stops here before
        // opening it.
        ASSERT_TRUE(m_Device);
        m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
        ASSERT_NE(m_Device->GetRemoteNodeMap(), nullptr);
    }
    void TearDown() override {
        // The window goes first: an editor still in it refers to nodes, which must outlive it, so
        // the device is closed only afterwards.
        m_Window.reset();
        if (m_Device && m_Device->IsOpen()) {
            m_Device->DoCloseDevice();
        }
        m_Device.reset();
        CRealProducerTest::TearDown();
    }
    GenApi::INode* Node(const char* name) { return m_Device->GetRemoteNodeMap()->_GetNode(name); }
    // Creates the editor through the factory and returns null, with a recorded failure, if it is
    // missing or of another type. Callers must check the result before use.
    template <class Editor>
    Editor* Open(const char* name) {
        QString error;
        auto* editor = dynamic_cast<Editor*>(CFeatureWidgetFactory().CreateWidget(Node(name), error));
        EXPECT_NE(editor, nullptr) << name << ": " << error.toStdString();
        if (editor == nullptr) {
            return nullptr;
        }
        // Replacing the window destroys the previous one with any editor left in it, so an editor
        // from an earlier call must not be used after the next.
        m_Window = std::make_unique<QWidget>();
        (new QHBoxLayout(m_Window.get()))->addWidget(editor);
        // Shown for real because an integer editor writes only while visible, and key presses need
        // a focusable widget.
        m_Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        // Failures pile up over all editors a test opens, so one check at the end covers them all.
        QObject::connect(editor, &CFeatureWidget::SigWriteFailed, [this](const GenApi::INode*, QString text) { m_Failures << text; });
        return editor;
    }
    // Reads the simulated camera itself, at an offset from its feature base, so a value cached in
    // the node map cannot pass for a written one.
    static std::vector<uint8_t> CameraBytes(uint32_t offset, size_t size) {
        std::vector<uint8_t> bytes(size);
        auto camera = ZvSim::U3VCamera(0);
        camera->Camera().ReadRegisters(camera->Camera().FeatureBase() + offset, bytes.data(), size);
        return bytes;
    }
    static uint32_t CameraRegister(uint32_t offset) {
        uint32_t value = 0;
        // The temporary vector lives until memcpy returns, so its data pointer stays valid for the
        // copy.
        std::memcpy(&value, CameraBytes(offset, 4).data(), 4);
        return value;
    }

    std::shared_ptr<IDevice> m_Device;
    std::unique_ptr<QWidget> m_Window;
    QStringList m_Failures;
};

TEST_F(CameraEditors, EveryFeatureOfBothNodeMapsThroughFactoryAndReader) {
    size_t editors = 0;
    // Both maps are walked: the camera's own and the one of the device module.
    for (GenApi::CNodeMapRef* map : {m_Device->GetRemoteNodeMap(), m_Device->GetModuleNodeMap()}) {
        ASSERT_NE(map, nullptr);
        GenApi::NodeList_t nodes;
        static_cast<GenApi::INodeMap*>(*map)->GetNodes(nodes);
        EXPECT_FALSE(nodes.empty());
        for (GenApi::INode* node : nodes) {
            SCOPED_TRACE(node->GetName().c_str());
            QString error;
            std::unique_ptr<CFeatureWidget> editor(CFeatureWidgetFactory().CreateWidget(node, error));
            // Nodes without an editor are allowed, so only those that got one are counted.
            editors += editor != nullptr;
            // Checked after each node, so the trace names the one whose editor failed to
            // construct.
            EXPECT_TRUE(MainSpace::IsConstructSuccess());
            QString readError;
            // Neither the text nor the error is checked; the read only has to return.
            CGenApiNodeReader().GetValueString(node, readError);
        }
    }
    EXPECT_GT(editors, 10u);
}

TEST_F(CameraEditors, EditedValuesLandInTheCamerasRegisters) {
    auto* width = Open<CIntegerNodeEditor>("Width");
    ASSERT_NE(width, nullptr);
    CIntSpinBox* box = width->GetRowEditor()->GetSpinBox();
    box->setFocus();
    box->findChild<QLineEdit*>()->selectAll();
    // 322 lies halfway between 320 and 324, and the integer correction rounds half a step up.
    QTest::keyClicks(box, "322");  // onto the grid of 4
    // Keyboard tracking is off, so the typed digits become a value only with Return.
    QTest::keyClick(box, Qt::Key_Return);
    // The timed writer may hold the value for 100 ms, so the wait must keep the event loop running
    // for its timer.
    EXPECT_TRUE(QTest::qWaitFor([] { return CameraRegister(ZvSim::Reg::WIDTH) == 324; }, 2000))
        << CameraRegister(ZvSim::Reg::WIDTH);
    delete width;

    auto* format = Open<CEnumNodeEditor>("PixelFormat");
    ASSERT_NE(format, nullptr);
    const uint32_t before = CameraRegister(ZvSim::Reg::PIXEL_FORMAT);
    auto* combo = format->findChild<QComboBox*>();
    combo->setFocus();
    // Moves to a neighbour that exists: down, or up from the last entry. The list needs at least
    // two entries for the register to change.
    QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    // Read without waiting, so the write must be finished when the key press returns.
    EXPECT_NE(CameraRegister(ZvSim::Reg::PIXEL_FORMAT), before);
    GenApi::IEnumEntry* entry = dynamic_cast<GenApi::IEnumeration&>(*Node("PixelFormat"))
                                    .GetEntryByName(combo->currentText().toStdString());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(int64_t(CameraRegister(ZvSim::Reg::PIXEL_FORMAT)), entry->GetValue());
    delete format;

    auto* lut = Open<CBoolNodeEditor>("LUTEnable");
    ASSERT_NE(lut, nullptr);
    combo = lut->findChild<QComboBox*>();
    const uint32_t enabled = CameraRegister(ZvSim::Reg::LUT_ENABLE);
    combo->setFocus();
    // The directions rely on the enabled entry standing above the disabled one; from either state
    // the key then picks the other.
    QTest::keyClick(combo, enabled != 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(CameraRegister(ZvSim::Reg::LUT_ENABLE), enabled != 0 ? 0u : 1u);
    delete lut;

    auto* stop = Open<CCommandNodeEditor>("AcquisitionStop");
    ASSERT_NE(stop, nullptr);
    int successes = 0;
    QObject::connect(stop, &CFeatureWidget::SigWriteSuccess, [&](const GenApi::INode*) { ++successes; });
    QTest::mouseClick(stop->GetButton(), Qt::LeftButton);
    // Exactly one success: a click that ran the command twice would fail here.
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(m_Failures.isEmpty()) << m_Failures.join("; ").toStdString();
}

// Committed the way the tree's delegate commits: take the typed text, read the GUI value, write.
TEST_F(CameraEditors, DelegateCommitsReachTheCamera) {
    struct CASE {
        const char* node;
        const char* typed;
    };
    // One floating-point and one text feature, both opened through the common base class, so the
    // factory alone picks the editor.
    for (const CASE& c : std::vector<CASE>{{"Gain", "6.5"}, {"DeviceUserID", "bench"}}) {
        SCOPED_TRACE(c.node);
        auto* editor = Open<CFeatureWidget>(c.node);
        ASSERT_NE(editor, nullptr);
        auto* line = editor->findChild<QLineEdit*>();
        line->setFocus();
        line->selectAll();
        // Empties the field first, so the typed text replaces the old value instead of extending
        // it.
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, c.typed);
        // No Return is pressed; this call alone has to turn the typed text into the GUI value.
        editor->_DoCommitGuiValue();
        QString error;
        EXPECT_TRUE(CGenApiNodeWriter(Node(c.node)).WriteDataToNode(editor->GetGuiValue(), error)) << error.toStdString();
        delete editor;
    }
    float gain = 0;
    // The register holds the gain as a 32 bit float, and 6.5 is exactly representable in it.
    std::memcpy(&gain, CameraBytes(ZvSim::Reg::GAIN, 4).data(), 4);
    EXPECT_FLOAT_EQ(gain, 6.5f);
    // Five letters and the zero that ends them: leftovers of a longer earlier name right after the
    // text would show.
    const std::vector<uint8_t> name = CameraBytes(ZvSim::Reg::DEVICE_USER_ID, 6);
    // The explicit length keeps the zero, at which a plain C string would stop.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("bench\0", 6));
}

TEST_F(CameraEditors, RefusedWriteGivesGenApisDescription) {
    auto* lut = Open<CBoolNodeEditor>("LUTEnable");
    ASSERT_NE(lut, nullptr);
    auto camera = ZvSim::U3VCamera(0);
    // Set up only once the editor is open, so the refusal meets the pick and not the editor's
    // creation.
    camera->FailAccess(camera->Camera().FeatureBase() + ZvSim::Reg::LUT_ENABLE, ZvSim::U3V_STATUS_WRITE_PROTECT);
    auto* combo = lut->findChild<QComboBox*>();
    const int shown = combo->currentIndex();
    combo->setFocus();
    QTest::keyClick(combo, shown == 0 ? Qt::Key_Down : Qt::Key_Up);
    // An assertion rather than an expectation, because front() on an empty list is invalid.
    ASSERT_EQ(m_Failures.size(), 1);
    EXPECT_FALSE(m_Failures.front().isEmpty());
    EXPECT_NE(combo->currentIndex(), shown);  // the pick stays
}

}  // namespace

int main(int argc, char** argv) {
    // Runs first so that Google Test takes its own flags out of argv before Qt reads the rest.
    testing::InitGoogleTest(&argc, argv);
    // Must exist before the first widget is created and outlive the tests.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

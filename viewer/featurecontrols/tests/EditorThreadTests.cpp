// Editors refresh and die while another thread changes and invalidates their node map, the way the
// feature tree's polling thread does.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "EditorTestSupport.h"
#include "featurecontrols/FeatureWidgetFactory.h"

namespace {

TEST(EditorThreads, CallbacksFromAnotherThreadNeverReachADestroyedEditor) {
    CEditorNodeMap map;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread changer([&] {
        auto& mode = dynamic_cast<GenApi::IEnumeration&>(*map.Node("Mode"));
        auto& flag = dynamic_cast<GenApi::IBoolean&>(*map.Node("Flag"));
        auto& full = dynamic_cast<GenApi::IInteger&>(*map.Node("FullRange"));
        auto* nodes = static_cast<GenApi::INodeMap*>(map.map);
        for (int n = 0; !stop; ++n) {
            mode.SetIntValue(n % 2 ? 255 : 10);
            flag.SetValue(n % 2 == 0);
            full.SetValue(n);
            nodes->InvalidateNodes();
            nodes->Poll(10);
            ++rounds;
        }
    });
    for (int round = 0; round < 8; ++round) {
        std::vector<std::unique_ptr<CFeatureWidget>> editors;
        for (const char* name : {"Mode", "Flag", "FullRange", "Half", "Text"}) {
            QString error;
            editors.emplace_back(CFeatureWidgetFactory().CreateWidget(map.Node(name), error));
            ASSERT_TRUE(editors.back()) << name << ": " << error.toStdString();
        }
        // Long enough for the 200 ms refresh to run while the other thread keeps changing things.
        QTest::qWait(round % 2 ? 250 : 20);
    }
    stop = true;
    changer.join();
    EXPECT_GT(rounds.load(), 0);
}

}  // namespace

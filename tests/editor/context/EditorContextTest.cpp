#include "editor/context/EditorContext.h"

#include "EventLoop.h"
#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "core/services/KeyValueStore.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;
using namespace std::chrono_literals;

namespace {

struct EditorContextTest : ::testing::Test {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    Core core;
    std::chrono::milliseconds now{0};

    std::unique_ptr<EditorContext> makeContext() {
        return std::make_unique<EditorContext>(core, &store, EditorContext::Environment::Custom,
                                               [this] { return now; });
    }
    std::vector<int64_t> tabIds(const EditorContext& context) {
        std::vector<int64_t> ids;
        for (const auto& s : context.graphStates())
            ids.push_back(s.id);
        return ids;
    }
};

} // namespace

TEST_F(EditorContextTest, AutosaveWritesOnTheLeadingEdgeOncePerWindow) {
    auto context = makeContext();
    int writes = 0;
    auto count = [&] {
        if (auto text = store.get("project");
            text && text->contains("Saved " + QString::number(writes + 1)))
            ++writes;
    };
    auto requestAt = [&](std::chrono::milliseconds t) {
        now = t;
        core.project().name = "Saved " + QString::number(writes + 1);
        context->save();
        count();
    };
    requestAt(0ms);
    requestAt(100ms);
    EXPECT_EQ(writes, 1);
    requestAt(600ms);
    EXPECT_EQ(writes, 2);

    // A request while the project loads writes nothing but still opens the window.
    core.project().disableSave = true;
    requestAt(1200ms);
    EXPECT_EQ(writes, 2);
    core.project().disableSave = false;
    requestAt(1300ms);
    EXPECT_EQ(writes, 2);
    requestAt(1800ms);
    EXPECT_EQ(writes, 3);
}

TEST_F(EditorContextTest, ARequestInsideTheWindowIsWrittenLaterNotDropped) {
    auto context = makeContext();
    auto savedName = [&] {
        auto text = store.get("project");
        return text ? QJsonDocument::fromJson(text->toUtf8())["name"].toString() : QString();
    };
    core.project().name = "First";
    context->save();
    core.project().name = "Second";
    context->save(); // inside the window
    EXPECT_EQ(savedName(), "First");
    // The window's end writes it (the throttle's timer runs on the real clock).
    EXPECT_TRUE(lattiscope::testing::waitFor([&] { return savedName() == "Second"; }, 2000));

    now = 1000ms;
    core.project().name = "Third";
    context->save();
    core.project().name = "Fourth";
    context->save();
    context.reset(); // the editor going writes what waits
    EXPECT_EQ(savedName(), "Fourth");
}

TEST_F(EditorContextTest, ModifiedEventsRequestSaves) {
    auto context = makeContext();
    core.project().name = "After modification";
    core.project().markModified();
    ASSERT_TRUE(store.get("project"));
    EXPECT_TRUE(store.get("project")->contains("After modification"));
}

TEST_F(EditorContextTest, TabRules) {
    Project& project = core.project();
    std::vector<int64_t> graphs;
    for (int i = 0; i < 4; ++i)
        graphs.push_back(project.createGraph().id());

    // At start with no tabs the first graph opens.
    auto context = makeContext();
    EXPECT_EQ(tabIds(*context), std::vector<int64_t>{graphs[0]});

    context->openGraph(graphs[1]);
    context->openGraph(graphs[2]);
    context->openGraph(graphs[1]); // an open graph's tab becomes current
    EXPECT_EQ(tabIds(*context), (std::vector<int64_t>{graphs[0], graphs[1], graphs[2]}));
    EXPECT_EQ(context->currentGraphIndex(), 1);

    // Closing a tab before the current one keeps the index, which now shows the next graph.
    context->closeTab(0);
    EXPECT_EQ(context->currentGraphIndex(), 1);
    EXPECT_EQ(context->currentGraphState()->id, graphs[2]);

    // Closing the last tab while current makes the previous one current.
    context->closeTab(1);
    EXPECT_EQ(context->currentGraphIndex(), 0);
    EXPECT_EQ(context->currentGraphState()->id, graphs[1]);

    // Deleting a graph removes its tab once the rules run again.
    context->openGraph(graphs[3]);
    project.deleteGraph(graphs[3]);
    context->applyTabRules();
    EXPECT_EQ(tabIds(*context), std::vector<int64_t>{graphs[1]});
    EXPECT_EQ(context->currentGraphIndex(), 0);

    // The tabs survive a new editor (written at the latest when the old one goes); closing
    // every tab leaves none open.
    context->updateGraphState(graphs[1], [](GraphViewState& s) { s.scale = 2; });
    context.reset();
    auto again = makeContext();
    ASSERT_EQ(tabIds(*again), std::vector<int64_t>{graphs[1]});
    EXPECT_EQ(again->currentGraphState()->scale, 2);
    again->closeTab(0);
    EXPECT_EQ(again->currentGraphState(), nullptr);
}

TEST_F(EditorContextTest, StoredTabsOfMissingGraphsAndIndexBeyondTheTabsFallBack) {
    int64_t kept = core.project().createGraph().id();
    store.set(
        "graph-states",
        QString(
            R"([{"id":99,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[]},{"id":%1,"translate":{"x":0,"y":0},"scale":1,"selectedItemId":{"type":"node","id":4}}])")
            .arg(kept));
    store.set("current-graph-index", "5");
    auto context = makeContext();
    ASSERT_EQ(tabIds(*context), std::vector<int64_t>{kept});
    EXPECT_EQ(context->currentGraphIndex(), 0);
    EXPECT_EQ(context->currentGraphState()->selectedItemIds,
              (std::vector<ItemRef>{{ItemRef::Type::Node, 4}}));
}

#include "editor/context/FailureMarks.h"

#include "StubSchemas.h"
#include "core/runs/RunHistory.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// One run of the graph's event: the nodes it reached, and the one it failed at (if any).
struct RunSpec {
    std::vector<int> reached;
    std::optional<int> failedAt;
    RunStatus status = RunStatus::Finished;
};

struct Case {
    const char* name;
    std::vector<RunSpec> runs;
    std::vector<int> marked; // nodes by place, in the order they failed
};

struct FailureMarksTest : ::testing::TestWithParam<Case> {
    Core core;
    lattiscope::testing::StubSchemas schemas;
    Graph& graph = core.project().createGraph();
    std::vector<Node*> nodes = {
        graph.createNode(schemas.event, {}), graph.createNode(schemas.step, {}),
        graph.createNode(schemas.step, {}), graph.createNode(schemas.step, {})};
    FailureMarks marks{core.runs()};

    std::shared_ptr<RunRecord> run(const RunSpec& what) {
        auto record = core.runs().begin(*nodes[0]);
        for (int place : what.reached)
            record->beginStep(nodes[place]->id(), nodes[place]->schema(), nullptr);
        RunStatus status = what.status;
        if (what.failedAt) {
            record->failAt(*nodes[*what.failedAt], "Step " + QString::number(*what.failedAt));
            status = RunStatus::Failed;
        }
        core.runs().finish(*record, status);
        return record;
    }
    std::vector<int> markedPlaces() const {
        std::vector<int> places;
        for (const auto& mark : marks.of(graph.id()))
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i]->id() == mark.node) places.push_back(int(i));
        return places;
    }
};

TEST_P(FailureMarksTest, AMarkStaysUntilALaterRunReachesItsNode) {
    for (const RunSpec& what : GetParam().runs)
        run(what);
    EXPECT_EQ(markedPlaces(), GetParam().marked);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailureMarksTest,
    ::testing::Values(
        Case{"AFailureMarksItsNode", {{{0, 1}, 1}}, {1}},
        Case{"AFinishedRunMarksNothing", {{{0, 1, 2}, {}}}, {}},
        Case{"ACancelledRunMarksNothing", {{{0, 1}, {}, RunStatus::Cancelled}}, {}},
        // A busy chat event running other nodes leaves the alert's failure marked.
        Case{"ARunElsewhereInTheGraphLeavesIt", {{{0, 1}, 1}, {{0, 2, 3}, {}}}, {1}},
        Case{"ARunThroughTheNodeClearsIt", {{{0, 1}, 1}, {{0, 1, 2}, {}}}, {}},
        Case{"FailingAgainMarksItOnce", {{{0, 1}, 1}, {{0, 1}, 1}}, {1}},
        // Pulled nodes fail before a step of theirs is recorded.
        Case{"AFailureWithoutAStepStillClearsTheOldMark", {{{0}, 2}, {{0}, 2}}, {2}},
        Case{"TwoNodesFailingInTurnAreBothMarked", {{{0, 1}, 1}, {{0, 3}, 3}}, {1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailureMarksTest, LookingAtTheRunOrClearingTheRunsLetsMarksGo) {
    auto first = run({{0, 1}, 1});
    auto second = run({{0, 3}, 3});
    int told = 0;
    auto counting = marks.changed().connect([&](int64_t id) { told += id == graph.id(); });

    // Looking at a finished run or a run of a mark already gone changes nothing.
    marks.seen(*run({{0, 2}, {}}));
    EXPECT_EQ(markedPlaces(), (std::vector<int>{1, 3}));
    marks.seen(*first);
    EXPECT_EQ(markedPlaces(), (std::vector<int>{3}));
    marks.seen(*first);
    EXPECT_EQ(told, 1); // only the mark that went

    marks.dismiss(graph.id(), nodes[3]->id());
    EXPECT_TRUE(marks.of(graph.id()).empty());
    run({{0, 1}, 1});
    core.runs().clear();
    EXPECT_TRUE(marks.of(graph.id()).empty());
}

TEST_F(FailureMarksTest, AGraphKeepsItsNewestMarksWithinTheBound) {
    // Each node failing in turn; the bound keeps the newest.
    for (size_t i = 0; i < FailureMarks::kMaxPerGraph + 5; ++i)
        nodes.push_back(graph.createNode(schemas.step, {}));
    for (size_t i = 4; i < nodes.size(); ++i)
        run({{0}, int(i)});
    const auto& kept = marks.of(graph.id());
    ASSERT_EQ(kept.size(), FailureMarks::kMaxPerGraph);
    EXPECT_EQ(kept.front().node, nodes[9]->id());
    EXPECT_EQ(kept.back().node, nodes.back()->id());
    EXPECT_EQ(kept.back().error, "Step " + QString::number(nodes.size() - 1));
}

} // namespace

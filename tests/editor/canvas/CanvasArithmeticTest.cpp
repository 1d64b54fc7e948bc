/*
 * Checks the pure arithmetic behind canvas input and drawing. It covers zooming about the pointer,
 * turning wheel deltas into pan or zoom actions, pinch steps, the pan threshold, the horizontal
 * pull of connection curves and the bounded suggestion cache. Each test feeds numbers straight
 * into a helper and compares the result with hand-worked values. Most comparisons use a 1e-9
 * tolerance to absorb floating-point rounding.
 */
#include "editor/canvas/ConnectionCurve.h"
#include "editor/canvas/PanTracker.h"
#include "editor/canvas/PinchZoom.h"
#include "editor/canvas/Suggestions.h"
#include "editor/canvas/ViewMath.h"
#include "editor/canvas/WheelInput.h"

#include <gtest/gtest.h>

using namespace lattiscope::editor;

namespace {

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

} // namespace

TEST(ZoomAbout, KeepsTheGraphPointUnderThePointer) {
    GraphViewState view{1, QPointF(40, -30), 1.2, {}};
    QPointF offset(100, 50), pointer(420, 310);
    // The graph point under the pointer before the zoom; the new scale and translate must map the
    // same pointer back onto it.
    QPointF before = toGraphSpace(view, offset, pointer);
    ViewChange change = zoomAbout(view, offset, pointer, 4);
    // A zoom amount of 4 is expected to take scale 1.2 to 1.4.
    EXPECT_DOUBLE_EQ(change.scale, 1.4);
    GraphViewState after{1, change.translate, change.scale, {}};
    expectNear(toGraphSpace(after, offset, pointer), before);
}

TEST(ZoomAbout, LeavesTheViewAtAScaleLimit) {
    for (double scale : {kMaxScale, kMinScale}) {
        GraphViewState view{1, QPointF(12, 34), scale, {}};
        // Positive amounts zoom in and negative ones zoom out, so each case pushes past its own
        // limit; the result must leave both scale and translate untouched.
        double outward = scale == kMaxScale ? 5 : -5;
        ViewChange change = zoomAbout(view, QPointF(0, 0), QPointF(300, 200), outward);
        EXPECT_DOUBLE_EQ(change.scale, scale);
        expectNear(change.translate, view.translate);
    }
}

TEST(WheelInput, ClassifiesNotchedAndPixelWheels) {
    struct Case {
        const char* name;
        QPoint pixelDelta, angleDelta;
        bool ctrl;
        WheelAction::Kind kind;
        QPointF pan;
        double zoom;
    };
    const Case cases[] = {
        // A mouse notch away from the user scrolls up by 40.
        {"notch pans", {}, {0, 120}, false, WheelAction::Kind::Pan, {0, -40}, 0},
        {"horizontal notch pans", {}, {120, 0}, false, WheelAction::Kind::Pan, {-40, 0}, 0},
        {"notch with ctrl zooms", {}, {0, -120}, true, WheelAction::Kind::Zoom, {}, 0.4},
        // Touchpads report pixels: scrolling down by 25 pans down by 25.
        {"pixels pan", {-5, -25}, {-4, -17}, false, WheelAction::Kind::Pan, {5, 25}, 0},
        {"pixels with ctrl zoom the other way",
         {0, -30},
         {0, -20},
         true,
         WheelAction::Kind::Zoom,
         {},
         -0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixel deltas, when present, are expected to take priority over angle deltas; the two
        // pixel cases give results that follow their pixel values and ignore the angle values.
        WheelAction action = classifyWheel(wheelDeltasFromQt(c.pixelDelta, c.angleDelta), c.ctrl);
        EXPECT_EQ(action.kind, c.kind);
        expectNear(action.pan, c.pan);
        EXPECT_NEAR(action.zoom, c.zoom, 1e-9);
    }
}

TEST(WheelInput, PanIsInGraphUnitsSoItMovesFurtherOnScreenWhenZoomedIn) {
    // A notch toward the user (-120) gives a pan of +40 graph units in y.
    WheelAction action = classifyWheel(wheelDeltasFromQt({}, {0, -120}), false);
    QPointF offset(0, 0), point(50, 50);
    GraphViewState view{1, {}, 2, {}};
    QPointF before = toScreenSpace(view, offset, point);
    view.translate += action.pan;
    // The same 40 graph units move the point 80 pixels on screen at scale 2.
    EXPECT_DOUBLE_EQ(before.y() - toScreenSpace(view, offset, point).y(), 2 * 40);
}

TEST(PinchZoom, ZoomsByTheChangeOfTheFactorAndItsInverseBelowOne) {
    PinchZoom pinch;
    pinch.begin();
    EXPECT_NEAR(pinch.update(1.5), 0.5, 1e-9);
    EXPECT_NEAR(pinch.update(2.0), 0.5, 1e-9);
    // Below 1 the inverse is compared with the previous factor (inverted when below 1).
    EXPECT_NEAR(pinch.update(0.5), -(2.0 - 2.0), 1e-9);
    EXPECT_NEAR(pinch.update(0.25), -(4.0 - 2.0), 1e-9);
    // At or above 1 the raw previous factor is used, so 1.0 after 0.25 gives 0.75, not 1.0 - 4.0.
    EXPECT_NEAR(pinch.update(1.0), 1.0 - 0.25, 1e-9);
    // `begin` resets the previous factor to 1, so 0.8 is compared with 1 and gives -(1.25 - 1).
    pinch.begin();
    EXPECT_NEAR(pinch.update(0.8), -(1.25 - 1.0), 1e-9);
}

TEST(PanTracker, SmallMovesKeepTheClickAndThreePixelsStartAPan) {
    PanTracker small;
    // The press records the pointer position and the translate at that moment, here (10, 10).
    small.press({100, 100}, {10, 10});
    // A move of 2 pixels in each axis stays under the threshold, so no translate is produced and
    // the release reports no pan.
    EXPECT_FALSE(small.move({102, 98}, 1).translate);
    EXPECT_FALSE(small.release());

    PanTracker pan;
    pan.press({100, 100}, {10, 10});
    PanTracker::Move move = pan.move({100, 103}, 2);
    EXPECT_TRUE(move.started);
    ASSERT_TRUE(move.translate);
    // 3 pixels down at scale 2 is 1.5 graph units, which the new translate subtracts from the
    // pressed one: 10 - 1.5 = 8.5.
    expectNear(*move.translate, QPointF(10, 8.5));
    move = pan.move({90, 103}, 2);
    EXPECT_FALSE(move.started);
    // Offsets are measured from the press and not from the last move: (-10, 3) / 2 subtracted from
    // (10, 10) gives (15, 8.5).
    expectNear(*move.translate, QPointF(15, 8.5));
    // A release after a pan returns true, which lets callers tell a drag from a click.
    EXPECT_TRUE(pan.release());
    EXPECT_EQ(pan.mode(), PanTracker::Mode::Idle);
}

TEST(ConnectionCurve, PullIsHalfTheHorizontalDistanceUpTo200CanvasPixels) {
    struct Case {
        QPointF from, to;
        double scale, pull;
    };
    const Case cases[] = {
        {{1000, 0}, {0, 0}, 1, 200}, // output right of input: capped
        {{0, 0}, {1000, 0}, 1, 500}, // output left of input: the cap does not apply
        {{100, 0}, {0, 0}, 1, 50},
        {{1000, 0}, {0, 0}, 2, 100}, // 200 canvas pixels are 100 graph units at scale 2
    };
    for (const Case& c : cases) {
        // Both control points are pushed horizontally by the same pull: forward from the output
        // and backward from the input.
        auto [c1, c2] = connectionControlPoints(c.from, c.to, c.scale);
        expectNear(c1, c.from + QPointF(c.pull, 0));
        expectNear(c2, c.to - QPointF(c.pull, 0));
    }
}

// The lists of the inputs opened last are kept; an older input's is asked afresh, and a
// list asked again stays without taking another place.
TEST(SuggestionCache, KeepsTheInputsOpenedLast) {
    SuggestionCache cache;
    // Only the node id varies, so each key names a different input.
    auto key = [](int node) { return SuggestionCache::Key{1, node, "scene"}; };
    auto answer = [](QStringList list) {
        // The answer calls back at once, so every request is filled before the next one is made.
        return [list](std::function<void(QStringList)> answered) { answered(list); };
    };
    // Makes `kMaxInputs + 1` distinct requests, one more than fit.
    for (int node = 0; node <= SuggestionCache::kMaxInputs; ++node) {
        cache.request(key(node), answer({QString::number(node)}), [](const QStringList&) {});
        // Asking again for input 0 while it is cached must not make it the newest entry. Otherwise
        // input 1 would be the one dropped when the last request overflows.
        if (node == 1) cache.request(key(0), answer({"again"}), [](const QStringList&) {});
    }
    EXPECT_TRUE(cache.cached(key(0)).isEmpty()) << "the oldest input is let go";
    EXPECT_EQ(cache.cached(key(1)), QStringList{"1"});
    EXPECT_EQ(cache.cached(key(SuggestionCache::kMaxInputs)),
              QStringList{QString::number(SuggestionCache::kMaxInputs)});
}

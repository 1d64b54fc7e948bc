/*
 * Tests the graph canvas against the shared fixture. It checks how scene items, curves and the
 * context's size and pin-position registries follow model changes, and how folded nodes, tooltips,
 * wildcard and enum pins and value fields are drawn. It also drives the inline field editor with
 * its suggestion list and sends real mouse and key events for panning, context menus and pin
 * drags. The helpers find a node item's direct children by item type and pin id, deliver
 * synchronous mouse events, render the viewport into an image and measure bright text inside a
 * rectangle of that image.
 */
#include "CanvasFixture.h"
#include "EventLoop.h"
#include "core/engine/ExecutionContext.h"
#include "editor/canvas/CommentBoxItem.h"
#include "editor/canvas/ConnectionLayerItem.h"
#include "editor/canvas/ExpandButtonItem.h"
#include "editor/canvas/FieldEditorSession.h"
#include "editor/canvas/NodeItem.h"
#include "editor/canvas/PinRowItem.h"
#include "editor/canvas/ValueFieldItem.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

using namespace lattiscope;
using namespace lattiscope::editor;
using namespace lattiscope::editor::testing;
using lattiscope::testing::waitFor;

namespace {

// Only direct children are searched, in `childItems` order; `qgraphicsitem_cast` needs each item
// type to report its own `type()`.
template <typename Item> std::vector<Item*> childrenOf(QGraphicsItem* parent) {
    std::vector<Item*> out;
    for (QGraphicsItem* child : parent->childItems())
        if (auto* item = qgraphicsitem_cast<Item*>(child)) out.push_back(item);
    return out;
}

PinRowItem* rowOf(NodeItem* node, const QString& pinId) {
    for (auto* row : childrenOf<PinRowItem>(node))
        if (row->row().ref.pinId == pinId) return row;
    return nullptr;
}

ValueFieldItem* fieldOf(NodeItem* node, const QString& pinId) {
    for (auto* field : childrenOf<ValueFieldItem>(node))
        if (field->inputId() == pinId) return field;
    return nullptr;
}

// A real mouse event on the canvas. While a button is held Qt keeps sending the events to
// the canvas wherever the pointer goes, so the point may lie outside the viewport.
void sendMouse(GraphCanvas& canvas, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    // Delivered with `sendEvent`, so the canvas has handled the event by the time this returns.
    QMouseEvent event(type, at, canvas.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(canvas.viewport(), &event);
}

// Draws the whole viewport, as a frame on screen would.
QImage renderFrame(GraphCanvas& canvas) {
    QImage image(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.render(&painter);
    return image;
}

// The height in pixels of the white text within an area of a frame; 0 when there is none.
int whiteTextHeight(const QImage& frame, const QRect& area) {
    // Starts with an empty range (top below the area, bottom above it). An area with no bright
    // pixel then gives a negative span, for example top 40 and bottom 9 give -30, which is clamped
    // to 0.
    int top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor c = frame.pixelColor(x, y);
            // A pixel counts as white text when all three channels are above 200.
            if (std::min({c.red(), c.green(), c.blue()}) > 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return std::max(0, bottom - top + 1);
}

} // namespace

using GraphCanvasTest = CanvasFixture;

TEST_F(GraphCanvasTest, SceneFollowsNodesAndBoxesAsTheModelChanges) {
    Node* node = add(step, {30, 40});
    CommentBox& box = graph.createCommentBox({0, 0}, {200, 100}, "Notes");
    { auto c = project.change(); } // boxes are made outside a change; settle once
    NodeItem* item = canvas->nodeItem(node->id());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->pos(), QPointF(30, 40));
    ASSERT_TRUE(canvas->commentBoxItem(box.id));

    {
        auto c = project.change();
        node->setPosition({90, 10});
    }
    EXPECT_EQ(item->pos(), QPointF(90, 10));

    int64_t nodeId = node->id(), boxId = box.id; // the model objects go with the deletes
    // No change guard is needed here: the node's item is expected to be gone as soon as the call
    // returns.
    graph.deleteNode(nodeId);
    EXPECT_FALSE(canvas->nodeItem(nodeId));
    {
        auto c = project.change();
        graph.deleteCommentbox(boxId, {});
    }
    EXPECT_FALSE(canvas->commentBoxItem(boxId));
}

// A model change should update only the items it names and their curves. A node edited without
// notice keeps its old item position and pin position, and removing one connection or one node's
// links takes out just those curves.
TEST_F(GraphCanvasTest, AChangeReadsOnlyTheItemsItTouchedAndTheirCurves) {
    Node* a = add(step, {0, 0});
    Node* b = add(step, {400, 0});
    Node* c = add(step, {800, 0});
    ASSERT_TRUE(graph.connectPins(*a->output("out"), *b->input("in")));
    ASSERT_TRUE(graph.connectPins(*b->output("out"), *c->input("in")));
    canvas->refreshConnections();
    ASSERT_EQ(canvas->connectionLayer().size(), 2u);
    QPointF cPin = *context->pinPosition(pinOf(c, PinDirection::Input, "in"));

    // Changed without telling anyone: only a change that names c may show it.
    c->state().position = {800, 300};
    {
        auto change = project.change();
        a->setPosition({0, 200});
    }
    canvas->refreshConnections();
    EXPECT_EQ(canvas->nodeItem(a->id())->pos(), QPointF(0, 200));
    EXPECT_EQ(canvas->nodeItem(c->id())->pos(), QPointF(800, 0));
    // c's pin position stays at the one recorded before the silent edit.
    EXPECT_EQ(*context->pinPosition(pinOf(c, PinDirection::Input, "in")), cPin);
    EXPECT_EQ(canvas->connectionLayer().size(), 2u);

    // Removing a connection between nodes that stay put drops its curve alone.
    graph.disconnectPin(*c->input("in"));
    canvas->refreshConnections();
    EXPECT_EQ(canvas->connectionLayer().size(), 1u);
    // a's remaining link to b goes with a, which leaves no curves.
    graph.deleteNode(a->id());
    canvas->refreshConnections();
    EXPECT_EQ(canvas->connectionLayer().size(), 0u);
}

TEST_F(GraphCanvasTest, ARunningNodeFlashesForAMomentOnTheCanvasClock) {
    Node* a = add(step, {0, 0});
    Node* b = add(step, {400, 0});
    NodeItem* itemA = canvas->nodeItem(a->id());
    NodeItem* itemB = canvas->nodeItem(b->id());
    // Announcing a node on the execution bus should start its item's flash at once and affect no
    // other item.
    core.executionBus().announce(*a);
    EXPECT_TRUE(itemA->isFlashing());
    EXPECT_FALSE(itemB->isFlashing());
    core.executionBus().announce(*b);
    EXPECT_TRUE(itemB->isFlashing());
    // The flash ends by itself within 2000 ms as the event loop runs.
    ASSERT_TRUE(waitFor([&] { return !itemA->isFlashing() && !itemB->isFlashing(); }, 2000));
    // A deleted node's flash goes with it.
    core.executionBus().announce(*b);
    const int64_t bId = b->id();
    // Deleted while still flashing; its item must be removed all the same.
    graph.deleteNode(bId);
    EXPECT_FALSE(canvas->nodeItem(bId));
}

// A node deleted takes its wires with it, and the pins at their other ends are drawn free:
// data and exec alike.
TEST_F(GraphCanvasTest, PinsAtTheOtherEndsOfADeletedNodeAreDrawnFree) {
    Node* a = add(step, {0, 0});
    Node* b = add(step, {400, 0});
    Node* c = add(step, {800, 0});
    ASSERT_TRUE(graph.connectPins(*a->output("next"), *b->input("exec")));
    ASSERT_TRUE(graph.connectPins(*a->output("out"), *b->input("in")));
    ASSERT_TRUE(graph.connectPins(*b->output("next"), *c->input("exec")));
    // Reports whether a pin's row is drawn as connected, and fails the test when the node has no
    // such row.
    auto drawnConnected = [&](Node* node, PinDirection direction, const char* pin) {
        for (auto* row : childrenOf<PinRowItem>(canvas->nodeItem(node->id())))
            if (row->row().ref.direction == direction && row->row().ref.pinId == pin)
                return row->row().connected;
        ADD_FAILURE() << "no row " << pin;
        return false;
    };
    ASSERT_TRUE(drawnConnected(a, PinDirection::Output, "next"));
    graph.deleteNode(b->id());
    EXPECT_FALSE(drawnConnected(a, PinDirection::Output, "next"));
    EXPECT_FALSE(drawnConnected(a, PinDirection::Output, "out"));
    EXPECT_FALSE(drawnConnected(c, PinDirection::Input, "exec"));
}

TEST_F(GraphCanvasTest, RegistriesHoldSizesAndPinCentresWhileTheNodeIsDrawn) {
    Node* node = add(step, {100, 200});
    NodeItem* item = canvas->nodeItem(node->id());
    ASSERT_TRUE(item);
    // The context records the size the item laid out.
    EXPECT_EQ(context->nodeSize(graph.id(), node->id()), item->layout().size);
    PinRowItem* in = rowOf(item, "in");
    ASSERT_TRUE(in);
    GraphPin pin = pinOf(node, PinDirection::Input, "in");
    // Row glyph rectangles are in node coordinates, so the registered pin centre is the node
    // position plus the glyph centre.
    EXPECT_EQ(context->pinPosition(pin), QPointF(100, 200) + in->row().glyphRect.center());

    {
        auto c = project.change();
        node->setPosition({0, 0});
    }
    EXPECT_EQ(context->pinPosition(pin), in->row().glyphRect.center());

    GraphPin next = pinOf(node, PinDirection::Output, "next");
    int64_t nodeId = node->id();
    // Deleting the node must clear its size and every pin position, including the execution pin's.
    graph.deleteNode(nodeId);
    EXPECT_FALSE(context->nodeSize(graph.id(), nodeId));
    EXPECT_FALSE(context->pinPosition(pin));
    EXPECT_FALSE(context->pinPosition(next));
}

TEST_F(GraphCanvasTest, ConnectionWithAMissingPinIsSkippedWhileOthersDraw) {
    Node* a = add(step, {0, 0});
    Node* b = add(step, {400, 0});
    ASSERT_TRUE(graph.connectPins(*a->output("out"), *b->input("in")));
    ASSERT_TRUE(graph.connectPins(*a->output("next"), *b->input("exec")));
    // An entry naming a pin the node does not have, as a stale file might.
    graph.appendConnection({a->id(), PinDirection::Output, "out"},
                           {b->id(), PinDirection::Input, "gone"});
    canvas->refreshConnections();
    EXPECT_EQ(canvas->connectionLayer().size(), 2u);
    // Drawing a frame must also cope with the skipped entry.
    renderFrame(*canvas);

    // A pin whose position is unknown is skipped the same way.
    context->removePinPosition(pinOf(b, PinDirection::Input, "exec"));
    canvas->refreshConnections();
    EXPECT_EQ(canvas->connectionLayer().size(), 1u);
}

TEST_F(GraphCanvasTest, FoldedNodeWithoutConnectionsShowsOnlyTheExpandRow) {
    NodeOptions folded;
    folded.foldPins = true;
    Node* node = add(step, {}, folded);
    NodeItem* item = canvas->nodeItem(node->id());
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->layout().rows.empty());
    // With no rows the node is its header plus a 16-pixel expand row.
    EXPECT_DOUBLE_EQ(item->layout().size.height(), NodeMetrics::kHeaderHeight + 16);
    auto buttons = childrenOf<ExpandButtonItem>(item);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.front()->toolTip(), "Expand node IO");
    // Hidden pins get no registered position.
    EXPECT_FALSE(context->pinPosition(pinOf(node, PinDirection::Input, "in")));

    canvas->show();
    QPoint at = canvas->mapFromScene(buttons.front()->sceneBoundingRect().center());
    QMouseEvent press(QEvent::MouseButtonPress, at, canvas->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Only a press is sent. The unfold is awaited because it is expected to reach the model after
    // the event returns.
    QApplication::sendEvent(canvas->viewport(), &press);
    ASSERT_TRUE(waitFor([&] { return !node->state().foldPins; }));
    // All four `step` pins come back once unfolded.
    EXPECT_EQ(item->layout().rows.size(), 4u);
    EXPECT_TRUE(childrenOf<ExpandButtonItem>(item).empty());
    EXPECT_TRUE(context->pinPosition(pinOf(node, PinDirection::Input, "in")));
}

TEST_F(GraphCanvasTest, FoldedNodeListsItsConnectedPins) {
    NodeOptions folded;
    folded.foldPins = true;
    Node* a = add(step, {}, folded);
    Node* b = add(step, {300, 0});
    ASSERT_TRUE(graph.connectPins(*a->output("out"), *b->input("in")));
    const NodeLayout& layout = canvas->nodeItem(a->id())->layout();
    ASSERT_EQ(layout.rows.size(), 1u);
    EXPECT_EQ(layout.rows.front().ref.pinId, "out");
    // A folded node lists only the pins with connections, here the data output, and keeps its
    // expand button for the rest.
    EXPECT_TRUE(layout.expandButton);
}

TEST_F(GraphCanvasTest, APinsTooltipSaysItsTypeAndWhatItCarries) {
    NodeSchema counted = schema("Counted", SchemaKind::Pure, [](IOBuilder& io) {
        io.dataInput("in", intType(), "In");
        io.dataOutput("out", intType(), "Out");
    });
    counted.pinDescriptions = {{"in", "How many"}};
    Node* node = add(counted);
    // The tooltip is the type name, a newline, then the description given for that pin id.
    EXPECT_EQ(rowOf(canvas->nodeItem(node->id()), "in")->toolTip(), "Int\nHow many");
    EXPECT_EQ(rowOf(canvas->nodeItem(node->id()), "out")->toolTip(), "Int")
        << "without a description, the type alone";
}

TEST_F(GraphCanvasTest, WildcardInputShowsItsBoundTypeOrAWhiteCircle) {
    NodeSchema identity = schema("Identity", SchemaKind::Pure, [](IOBuilder& io) {
        auto w = io.wildcard("T");
        io.dataInput("in", wildcardOf(w), "In");
        io.dataOutput("out", wildcardOf(w), "Out");
    });
    Node* free = add(identity);
    Node* bound = add(identity, {300, 0});
    Node* consumer = add(step, {600, 0});
    // Feeding an Int input binds the wildcard; the input itself stays unconnected.
    ASSERT_TRUE(graph.connectPins(*bound->output("out"), *consumer->input("in")));

    const PinRow& unbound = rowOf(canvas->nodeItem(free->id()), "in")->row();
    EXPECT_EQ(unbound.look.shape, GlyphShape::Circle);
    EXPECT_EQ(unbound.look.color, QColor(Qt::white));
    EXPECT_EQ(unbound.field, FieldKind::None);
    // An unbound wildcard gets no value field, because no field kind fits it.
    EXPECT_EQ(unbound.typeName, "Wildcard");
    EXPECT_FALSE(fieldOf(canvas->nodeItem(free->id()), "in"));

    const PinRow& boundIn = rowOf(canvas->nodeItem(bound->id()), "in")->row();
    EXPECT_EQ(boundIn.look.shape, GlyphShape::Circle);
    // Once bound, the input takes the glyph colour and field of the bound type.
    EXPECT_EQ(boundIn.look.color, QColor(0x30, 0xF3, 0xDB));
    EXPECT_EQ(boundIn.field, FieldKind::Int);
    EXPECT_TRUE(fieldOf(canvas->nodeItem(bound->id()), "in"));
}

TEST_F(GraphCanvasTest, EnumDefaultNamingNoVariantIsResetToTheFirstWhenDrawn) {
    auto colours = std::make_shared<Enum>("Colour", TypeSource::fromPackage("Test"),
                                          EnumBuilder().variant("Red").variant("Green").build());
    NodeSchema paint = schema("Paint", SchemaKind::Exec, [colours](IOBuilder& io) {
        io.dataInput("colour", enumOf(colours), "Colour");
    });
    Node* node;
    {
        auto c = project.change();
        node = add(paint);
        // "Blue" is not a variant of the enum, so the stored default names nothing valid.
        pinAs<DataInput>(node->input("colour"))->setDefaultValue(Value(EnumValue{"Blue", {}}));
    }
    auto* input = pinAs<DataInput>(node->input("colour"));
    // After the change closes and the node is drawn, the default has been replaced by the first
    // variant.
    EXPECT_EQ(input->defaultValue().toEnum().variant, "Red");
    ValueFieldItem* field = fieldOf(canvas->nodeItem(node->id()), "colour");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->kind(), FieldKind::Enum);
    EXPECT_EQ(field->text(), "Red");

    {
        auto c = project.change();
        // A valid variant is kept as set and shown in the field.
        input->setDefaultValue(Value(EnumValue{"Green", {}}));
    }
    EXPECT_EQ(input->defaultValue().toEnum().variant, "Green");
    EXPECT_EQ(fieldOf(canvas->nodeItem(node->id()), "colour")->text(), "Green");
}

TEST_F(GraphCanvasTest, FieldsAppearOnlyOnUnconnectedPrimitiveAndEnumInputs) {
    NodeSchema fields = schema("Fields", SchemaKind::Exec, [](IOBuilder& io) {
        io.dataInput("b", boolType());
        io.dataInput("s", stringType());
        io.dataInput("i", intType());
        io.dataInput("f", floatType());
        io.dataInput("l", listOf(intType()));
    });
    Node* node = add(fields);
    NodeItem* item = canvas->nodeItem(node->id());
    struct Case {
        const char* pin;
        FieldKind kind;
        double width;
    };
    for (const Case& c : {Case{"b", FieldKind::Bool, 16}, Case{"s", FieldKind::String, 64},
                          Case{"i", FieldKind::Int, 64}, Case{"f", FieldKind::Float, 64}}) {
        ValueFieldItem* field = fieldOf(item, c.pin);
        ASSERT_TRUE(field) << c.pin;
        EXPECT_EQ(field->kind(), c.kind);
        EXPECT_DOUBLE_EQ(field->boundingRect().width(), c.width);
    }
    // A list input gets no field at all.
    EXPECT_FALSE(fieldOf(item, "l"));
}

TEST_F(GraphCanvasTest, EditingAFieldWritesThroughTheModel) {
    NodeSchema text = schema("Text", SchemaKind::Exec, [](IOBuilder& io) {
        // The last argument supplies suggestions through a callback, here answered at once.
        io.dataInput("s", stringType(), "Text", [](std::function<void(QStringList)> answer) {
            answer({"Alpha", "beta"});
        });
    });
    Node* node = add(text);
    canvas->show();
    canvas->viewport()->setFocus();
    // The editor is opened over the painted field's scene rectangle.
    canvas->fieldEditor().begin(node->id(), "s", FieldKind::String,
                                fieldOf(canvas->nodeItem(node->id()), "s")->sceneBoundingRect());
    ASSERT_TRUE(canvas->fieldEditor().isEditing());
    auto* edit = canvas->fieldEditor().editor()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    for (QChar ch : QString("al")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        // Each key press goes to the editor's line edit, and each edit is written to the pin's
        // default at once.
        QApplication::sendEvent(edit, &key);
    }
    EXPECT_EQ(pinAs<DataInput>(node->input("s"))->defaultValue().toStringValue(), "al");
    // The painted field follows the model, under the live editor.
    EXPECT_EQ(fieldOf(canvas->nodeItem(node->id()), "s")->text(), "al");

    QListWidget* list = canvas->fieldEditor().suggestionList();
    ASSERT_TRUE(list);
    // Filtering by the typed "al" leaves only "Alpha"; the list is awaited because it may fill
    // after the keys are handled.
    ASSERT_TRUE(waitFor([&] { return list->count() == 1; }));
    EXPECT_EQ(list->item(0)->text(), "Alpha");
    // Emitting the signal directly stands in for a mouse click; picking an entry writes it and
    // closes the editor.
    list->itemClicked(list->item(0));
    EXPECT_EQ(pinAs<DataInput>(node->input("s"))->defaultValue().toStringValue(), "Alpha");
    EXPECT_FALSE(canvas->fieldEditor().isEditing());
}

TEST_F(GraphCanvasTest, ArrowsAndEnterPickAnOfferedNameAndOtherKeysStayWithTheText) {
    NodeSchema text = schema("Text", SchemaKind::Exec, [](IOBuilder& io) {
        io.dataInput("s", stringType(), "Text", [](std::function<void(QStringList)> answer) {
            answer({"Alpha", "Beta", "Gamma"});
        });
    });
    Node* node = add(text);
    canvas->show();
    auto press = [&](Qt::Key key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(canvas->fieldEditor().editor()->findChild<QLineEdit*>(), &event);
    };
    struct Case {
        std::vector<Qt::Key> keys;
        QString value;
        bool editing;
    } cases[] = {
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "Beta", false},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Enter},
         "Beta",
         false},
        {{Qt::Key_Return}, "start", true}, // nothing marked: Enter is the text's
    };
    for (const auto& c : cases) {
        // Each case starts from the same default and reopens the editor, so the cases do not
        // affect one another.
        pinAs<DataInput>(node->input("s"))->setDefaultValue(QString("start"));
        canvas->fieldEditor().begin(
            node->id(), "s", FieldKind::String,
            fieldOf(canvas->nodeItem(node->id()), "s")->sceneBoundingRect());
        QListWidget* list = canvas->fieldEditor().suggestionList();
        ASSERT_TRUE(waitFor([&] { return list->count() == 3; }));
        for (Qt::Key key : c.keys)
            press(key);
        EXPECT_EQ(pinAs<DataInput>(node->input("s"))->defaultValue().toStringValue(), c.value);
        EXPECT_EQ(canvas->fieldEditor().isEditing(), c.editing);
        // Closes the editor even when the case left it open.
        canvas->fieldEditor().end();
    }
}

TEST_F(GraphCanvasTest, RightReleaseWithoutPanOpensTheMenuAndAPanDoesNot) {
    int menus = 0;
    CanvasCallbacks c = callbacks();
    c.onContextRelease = [&](QPointF) { ++menus; };
    // Replaces the fixture's canvas with one whose context-release callback counts menu requests.
    canvas = std::make_unique<GraphCanvas>(*context, graph, c);
    canvas->resize(400, 300);
    canvas->show();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // Move events carry no button of their own and report the held button in `buttons`.
        QMouseEvent event(type, at, canvas->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas->viewport(), &event);
    };
    send(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton);
    // A move of 2 pixels in each axis stays under the pan threshold, so the release counts as a
    // click and opens the menu.
    send(QEvent::MouseMove, {102, 102}, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {102, 102}, Qt::NoButton);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(canvas->view().translate, QPointF(0, 0));

    send(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton);
    // A 3-pixel move starts the pan.
    send(QEvent::MouseMove, {100, 103}, Qt::RightButton);
    send(QEvent::MouseMove, {80, 110}, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {80, 110}, Qt::NoButton);
    EXPECT_EQ(menus, 1);
    // The pan from (100, 100) to (80, 110) moves the translate by the opposite of that offset at
    // scale 1: (20, -10). The release after a pan opens no menu.
    EXPECT_EQ(canvas->view().translate, QPointF(20, -10));
}

TEST_F(GraphCanvasTest, ViewTransformMapsGraphPointsLikeToScreenSpace) {
    context->updateGraphState(graph.id(), [](GraphViewState& s) {
        s.translate = QPointF(-37.25, 12.5);
        s.scale = 1.7;
    });
    canvas->syncView();
    QPointF graphPoint(250.5, 80.25);
    // With a zero offset, the canvas's own viewport transform must agree with the shared view
    // arithmetic to within 1e-6.
    QPointF expected = toScreenSpace(canvas->view(), {0, 0}, graphPoint);
    QPointF mapped = canvas->viewportTransform().map(graphPoint);
    EXPECT_NEAR(mapped.x(), expected.x(), 1e-6);
    EXPECT_NEAR(mapped.y(), expected.y(), 1e-6);
}

TEST_F(GraphCanvasTest, PinDragDroppedOnTheEmptyCanvasOpensTheMenuWhicheverButtonDragged) {
    Node* node = add(step, {40, 40});
    canvas->show();
    GraphPin out = pinOf(node, PinDirection::Output, "out");
    QPoint glyph = context->pinPosition(out)->toPoint(); // the view is unmoved and unscaled
    QPoint drop = glyph + QPoint(200, 150);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        sendMouse(*canvas, QEvent::MouseButtonPress, glyph, button, button);
        // The first move is past the drag threshold, so the pin drag starts before the pointer
        // reaches the drop point.
        sendMouse(*canvas, QEvent::MouseMove, glyph + QPoint(30, 20), Qt::NoButton, button);
        sendMouse(*canvas, QEvent::MouseMove, drop, Qt::NoButton, button);
        sendMouse(*canvas, QEvent::MouseButtonRelease, drop, button, Qt::NoButton);
        const InteractionState& state = context->state();
        EXPECT_EQ(state.status, InteractionState::Status::PinDragMode) << button;
        EXPECT_EQ(state.pinStatus, InteractionState::PinStatus::SchemaMenuOpen) << button;
        // The menu request carries the drop point and the graph it was dropped in.
        EXPECT_EQ(state.menu, (MenuRequest{QPointF(drop), graph.id()})) << button;
        // Cancelling must succeed and return the canvas to idle before the next button is tried.
        EXPECT_TRUE(canvas->cancelInteraction());
    }
}

// Far out the pin rows drop out, but every title stays large enough on screen to read.
TEST_F(GraphCanvasTest, NodeTitlesStayReadableAtEveryScale) {
    Node* node = add(step, {40, 40});
    for (double scale : {kMaxScale, 1.0, 0.39, 0.3, kMinScale}) {
        context->updateGraphState(graph.id(), [&](GraphViewState& s) { s.scale = scale; });
        canvas->syncView();
        QImage frame = renderFrame(*canvas);
        // The translate is zero, so the node's screen corner is its graph position times the
        // scale.
        QPoint corner = (node->state().position * scale).toPoint();
        // At least 7 pixels of white text must be found in a 120 by 30 area from that corner.
        EXPECT_GE(whiteTextHeight(frame, QRect(corner, QSize(120, 30))), 7) << scale;
    }
}

// Far out a title keeps its size on the screen while its node shrinks: it is cut to its
// header's width instead of running over the next node.
TEST_F(GraphCanvasTest, FarTitlesStayWithinTheirHeaders) {
    NodeOptions named;
    named.name = "A title far longer than its node is wide at a fifth of the size";
    Node* node = add(step, {40, 40}, named);
    for (double scale : {0.29, kMinScale}) {
        context->updateGraphState(graph.id(), [&](GraphViewState& s) { s.scale = scale; });
        canvas->syncView();
        QImage frame = renderFrame(*canvas);
        QSizeF size = *context->nodeSize(graph.id(), node->id());
        int left = int(node->state().position.x() * scale);
        // The header's right edge on screen is the node's right edge in graph units times the
        // scale.
        int right = int((node->state().position.x() + size.width()) * scale);
        int top = int(node->state().position.y() * scale);
        EXPECT_GE(whiteTextHeight(frame, QRect(left, top, right - left, 20)), 7) << scale;
        // Past that edge, plus 2 pixels of margin, no white text may appear.
        EXPECT_EQ(whiteTextHeight(frame, QRect(right + 2, top, frame.width(), 20)), 0) << scale;
    }
}

// A sidebar covers part of the scene: during a drag over it, the pins it hides can neither be
// hovered nor dropped on, and a drop there ends the drag.
TEST_F(GraphCanvasTest, PinDragIgnoresPinsBeyondTheViewport) {
    Node* shown = add(step, {40, 40});
    // At x = -300 with zero translate, its pins lie at negative viewport x.
    Node* hidden = add(step, {-300, 40}); // left of the viewport, where the sidebar is
    canvas->show();
    QPoint from = context->pinPosition(pinOf(shown, PinDirection::Output, "out"))->toPoint();
    QPoint over = context->pinPosition(pinOf(hidden, PinDirection::Input, "in"))->toPoint();
    ASSERT_LT(over.x(), 0);
    sendMouse(*canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(*canvas, QEvent::MouseMove, from + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(*canvas, QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
    // Hovering a pin outside the viewport must not register.
    EXPECT_FALSE(context->hoveringPin());
    sendMouse(*canvas, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(graph.connections().empty());
    // The drop makes no connection and returns the canvas to idle.
    EXPECT_TRUE(context->state().isIdle());
}

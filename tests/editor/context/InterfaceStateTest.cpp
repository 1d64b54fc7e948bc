/*
 * Tests how InterfaceState reads and writes the editor's stored interface state. It reads graph
 * view states in both the older single-selection form and the current selection-list form, and
 * writes them back in the current form only. Sidebar, section-height, open-section and tab-index
 * values set through a KeyValueStore replace the defaults, while unreadable or too-small stored
 * values fall back to them.
 */
#include "editor/context/InterfaceState.h"

#include "core/services/KeyValueStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

TEST(InterfaceState, GraphStatesReadTheOlderSingleSelectionForm) {
    struct Case {
        const char* stored;
        std::vector<ItemRef> selected;
    };
    // Each case pairs a stored entry with the selection expected from it: a single selectedItemId,
    // a null one giving an empty selection, and a selectedItemIds list kept in its stored order.
    const Case cases[] = {
        {R"([{"id":1,"translate":{"x":5,"y":6},"scale":2,"selectedItemId":{"type":"node","id":7}}])",
         {{ItemRef::Type::Node, 7}}},
        {R"([{"id":1,"translate":{"x":5,"y":6},"scale":2,"selectedItemId":null}])", {}},
        {R"([{"id":1,"translate":{"x":5,"y":6},"scale":2,"selectedItemIds":[{"type":"commentBox","id":3},{"type":"node","id":4}]}])",
         {{ItemRef::Type::CommentBox, 3}, {ItemRef::Type::Node, 4}}},
    };
    for (const auto& c : cases) {
        auto states = InterfaceState::parseGraphStates(c.stored);
        ASSERT_TRUE(states && states->size() == 1) << c.stored;
        EXPECT_EQ(states->front().selectedItemIds, c.selected) << c.stored;
        EXPECT_EQ(states->front().translate, QPointF(5, 6));
        EXPECT_EQ(states->front().scale, 2);
        // Written back, the entry has the current form only.
        QString written = InterfaceState::writeGraphStates(*states);
        EXPECT_FALSE(written.contains("selectedItemId\"")) << written.toStdString();
        // Parsing the written text again must give equal states, so converting from the older form
        // loses nothing.
        EXPECT_EQ(InterfaceState::parseGraphStates(written), states);
    }
    EXPECT_FALSE(InterfaceState::parseGraphStates("not json"));
}

TEST(InterfaceState, StoredValuesReplaceDefaultsAndBadOnesKeepThem) {
    QTemporaryDir dir;
    KeyValueStore store(dir.path());
    // An empty store gives defaults: 250 wide and open for a sidebar, 250 for a section height,
    // and the passed list for open sections.
    InterfaceState state(&store);
    EXPECT_EQ(state.sidebar("left-sidebar"), (SidebarState{250, true}));
    EXPECT_EQ(state.sectionHeight("Graphs"), 250);
    EXPECT_EQ(state.openSections("Project", {"Graphs"}), QStringList{"Graphs"});

    state.setSidebar("left-sidebar", {320, false});
    state.setSectionHeight("Graphs", 400);
    state.setOpenSections("Project", {});
    state.setCurrentGraphIndex(3);
    // A second InterfaceState over the same store sees these values, so setters write through to
    // the store.
    InterfaceState reread(&store);
    EXPECT_EQ(reread.sidebar("left-sidebar"), (SidebarState{320, false}));
    EXPECT_EQ(reread.sectionHeight("Graphs"), 400);
    EXPECT_EQ(reread.openSections("Project", {"Graphs"}), QStringList{});
    EXPECT_EQ(reread.currentGraphIndex(), 3);

    // reread now answers 250 rather than the 400 it read before, so getters consult the store on
    // each call.
    store.set("right-sidebar", "{broken");
    store.set("sidebar-section-Graphs-height", "100"); // never below the minimum
    EXPECT_EQ(reread.sidebar("right-sidebar"), (SidebarState{250, true}));
    EXPECT_EQ(reread.sectionHeight("Graphs"), 250);
}

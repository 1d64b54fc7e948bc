/*
 * Table-driven tests of small panel controls: the word filter, print highlighting, type chip
 * replacement, the inline editable label and the drop-down. Each failing case prints its input.
 * The label tests share a fixture that shows a window holding the label and a second line edit to
 * take focus.
 */
#include "EventLoop.h"
#include "PanelTestSupport.h"
#include "editor/panels/DropDown.h"
#include "editor/panels/InlineEditableLabel.h"
#include "editor/panels/PrintHighlight.h"
#include "editor/panels/TextField.h"
#include "editor/panels/TypeReplace.h"
#include "editor/panels/WordFilter.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

TEST(WordFilterTest, EverySearchWordMustBeInOneOfTheNamesWords) {
    struct Case {
        const char* search;
        const char* name;
        bool shown;
    };
    // Each search word must sit inside one word of the name, ignoring case, so "2" matches "12".
    // An empty or blank search shows everything, and any word fails against an empty name.
    const Case cases[] = {
        {"gra 2", "Graph 2", true},
        {"gra 2", "Graph 12", true},
        {"gra 2", "Graph 3", false},
        {"", "Anything", true},
        {"   ", "Anything", true},
        {"GRAPH", "my graph", true},
        // A search word must sit inside a single word of the name.
        {"h1", "Graph 1", false},
        {"graph  two", "Two Graph", true},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesSearch(c.search, c.name), c.shown) << c.search << " / " << c.name;
}

TEST(PrintHighlightTest, TermsDropPunctuationAndSplitAtWhiteSpace) {
    struct Case {
        const char* search;
        QStringList terms;
    };
    const Case cases[] = {
        {"err", {"err"}},   {"  err!  ", {"err"}}, {"err  warn\tx_y", {"err", "warn", "x_y"}},
        {"e.r-r", {"err"}}, {"?!.", {}},           {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlightTerms(c.search), c.terms) << c.search;
}

TEST(PrintHighlightTest, MarksEveryOccurrenceIgnoringCaseAndEscapesTheRest) {
    const QString mark = "<span style=\"background-color: #eab308\">";
    const QString open = "<span style=\"white-space: pre-wrap\">";
    struct Case {
        const char* text;
        QStringList terms;
        QString html;
    };
    const Case cases[] = {
        {"Error: err", {"err"}, open + mark + "Err</span>or: " + mark + "err</span></span>"},
        // Overlapping alternatives make one mark.
        {"abcd", {"abc", "bcd"}, open + mark + "abcd</span></span>"},
        {"a<b>\nc", {}, open + "a&lt;b&gt;<br>c</span>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlightedHtml(c.text, c.terms), c.html) << c.text;
}

TEST(TypeReplaceTest, ReplacesTheClickedChipKeepingTheContainersAround) {
    struct Case {
        TypePtr whole;
        size_t depth;
        TypeChoice choice;
        QString result;
    };
    // depth counts chips from the outside in, starting at 0. A container choice swaps the
    // container and keeps its inside, as Option<Int> to Map<Int> shows. On a plain type, a
    // container choice wraps it. A type choice replaces the chip and everything inside it.
    const Case cases[] = {
        {optionOf(intType()), 0, ContainerKind::Map, "Map<Int>"},
        {listOf(intType()), 1, boolType(), "List<Bool>"},
        {stringType(), 0, ContainerKind::List, "List<String>"},
        {listOf(intType()), 1, ContainerKind::Option, "List<Option<Int>>"},
        {mapOf(listOf(intType())), 1, ContainerKind::Option, "Map<Option<Int>>"},
        {listOf(intType()), 0, floatType(), "Float"},
        // A depth past the innermost chip changes nothing.
        {intType(), 3, boolType(), "Int"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceChip(c.whole, c.depth, c.choice)->toString(), c.result)
            << c.whole->toString().toStdString() << " at " << c.depth;
}

TEST(TypeReplaceTest, ChipsGoFromTheOutsideIn) {
    QStringList labels;
    for (const auto& chip : typeChips(mapOf(optionOf(stringType()))))
        labels << chipLabel(chip);
    EXPECT_EQ(labels, QStringList({"Map", "Option", "String"}));
}

namespace {

struct InlineEditableLabelTest : ::testing::Test {
    // Members are destroyed in reverse order, so renames is destroyed after window and its
    // widgets.
    std::vector<QString> renames; // outlives the widgets
    QWidget window;
    // The label and the line edit are owned by window and deleted with it.
    InlineEditableLabel* label = new InlineEditableLabel(&window);
    QLineEdit* other = new QLineEdit(&window);

    InlineEditableLabelTest() {
        label->setText("Old");
        label->onRename = [this](const QString& text) { renames.push_back(text); };
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Selecting all and pressing Backspace empties the field first, so editTo("") leaves it empty.
    void editTo(const QString& text) {
        label->startEditing();
        label->field()->selectAll();
        QTest::keyClick(label->field(), Qt::Key_Backspace);
        QTest::keyClicks(label->field(), text);
    }
};

} // namespace

TEST_F(InlineEditableLabelTest, EnterCommitsEvenAnEmptyText) {
    editTo("");
    QTest::keyClick(label->field(), Qt::Key_Return);
    EXPECT_FALSE(label->isEditing());
    // An empty text is still passed to onRename.
    EXPECT_EQ(renames, std::vector<QString>({""}));
}

TEST_F(InlineEditableLabelTest, EscapeCancelsWithoutRenaming) {
    editTo("New");
    QTest::keyClick(label->field(), Qt::Key_Escape);
    EXPECT_FALSE(label->isEditing());
    EXPECT_TRUE(renames.empty());
    EXPECT_EQ(label->text(), "Old");
}

TEST_F(InlineEditableLabelTest, LeavingTheFieldCommitsOnce) {
    editTo("New");
    other->setFocus();
    // The focus change is handled through the event loop, so the test waits for editing to end.
    // The expected single entry in renames shows that exactly one commit happened.
    EXPECT_TRUE(lattiscope::testing::waitFor([&] { return !label->isEditing(); }));
    EXPECT_EQ(renames, std::vector<QString>({"New"}));
}

TEST_F(InlineEditableLabelTest, DoubleClickStartsEditingWithTheCurrentText) {
    // The double-click targets the child QLabel named "name".
    QTest::mouseDClick(label->findChild<QLabel*>("name"), Qt::LeftButton);
    ASSERT_TRUE(label->isEditing());
    EXPECT_EQ(label->field()->text(), "Old");
}

TEST(DropDownTest, ShowsNoValueUntilAnOptionIsChosenAndPassesTheChoiceOn) {
    QWidget window;
    auto* dropDown = new DropDown(&window);
    dropDown->setOptions({"One", "Two"}, std::nullopt);
    // With no selected index, the drop-down shows "No value".
    EXPECT_EQ(dropDown->shownText(), "No value");
    std::optional<int> chosen;
    dropDown->onChoose = [&](int index) { chosen = index; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    dropDown->open();
    lattiscope::testing::choosePopupEntry(dropDown, "Two");
    // Choosing "Two" passes its index, 1, to onChoose.
    EXPECT_EQ(chosen, 1);
    dropDown->setOptions({"One", "Two"}, 1);
    // Passing index 1 to setOptions shows the text of that option.
    EXPECT_EQ(dropDown->shownText(), "Two");
}

/*
 * Checks the model behind the node-adding menu: a flat list of an "Add Comment Box" row, package
 * group rows and schema rows, reshaped by search text, group toggles, keyboard moves and
 * suggestions for a dragged pin. The fixture registers two packages, "List" and "Utils", whose
 * schemas are built by a local helper so that each rule has a case that passes and one that fails.
 * names flattens the model's items into strings, marking closed groups with a plus. A last test
 * covers summarising types and comparing summaries.
 */
#include "editor/schemamenu/SchemaMenuModel.h"

#include "core/engine/Core.h"
#include "core/schemas/Package.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/TypeDefinitions.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// Builds a schema whose createIO runs pins on the context's IO builder and returns an empty
// std::any; only Pure schemas get a runNow, a no-op, while Exec schemas and the nullopt kind used
// for events get none.
NodeSchema schema(QString name, std::optional<SchemaKind> kind,
                  std::function<void(IOBuilder&)> pins) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = kind;
    s.createIO = [pins = std::move(pins)](IOContext& ctx) {
        pins(ctx.io());
        return std::any();
    };
    if (kind == SchemaKind::Pure) s.runNow = [](RunArgs&) {};
    return s;
}

// Two packages whose schemas show each rule of searching and suggesting.
struct SchemaMenuModelTest : ::testing::Test {
    Core core;
    SchemaMenuModelTest() {
        // "List" holds Get Item, with a List<String> and an Int input, and Length, whose input is
        // a wildcard T.
        core.registerPackage([](Core&) {
            auto p = std::make_unique<Package>("List");
            p->createSchema(schema("Get Item", SchemaKind::Pure, [](IOBuilder& io) {
                io.dataInput("list", listOf(stringType()));
                io.dataInput("index", intType());
                io.dataOutput("item", stringType());
            }));
            p->createSchema(schema("Length", SchemaKind::Pure, [](IOBuilder& io) {
                io.dataInput("list", wildcardOf(io.wildcard("T")));
                io.dataOutput("length", intType());
            }));
            return p;
        });
        core.registerPackage([](Core&) {
            auto p = std::make_unique<Package>("Utils");
            p->createSchema(schema("Print", SchemaKind::Exec,
                                   [](IOBuilder& io) { io.dataInput("text", stringType()); }));
            p->createSchema(schema("Int Then String", SchemaKind::Exec, [](IOBuilder& io) {
                io.dataInput("count", intType());
                io.dataInput("text", stringType());
            }));
            p->createSchema(schema("Get List Of Things", SchemaKind::Pure, [](IOBuilder& io) {
                io.dataOutput("things", listOf(stringType()));
            }));
            p->createEventSchema(
                schema("On Start", std::nullopt, [](IOBuilder& io) { io.execOutput("exec"); }));
            p->createSchema(schema("Fails", SchemaKind::Exec, [](IOBuilder& io) {
                io.dataInput("text", stringType());
                throw Error("no pins today"); // the pins made so far still count
            }));
            return p;
        });
    }

    // "Group" for headers, the schema name for schema items.
    static QStringList names(const SchemaMenuModel& model) {
        // An open group shows as "[Name]", a closed one as "[Name+]", so expectations also state
        // each group's open state.
        QStringList out;
        for (const auto& item : model.items()) {
            switch (item.kind) {
            case SchemaMenuItem::Kind::AddCommentBox:
                out << "Add Comment Box";
                break;
            case SchemaMenuItem::Kind::Group:
                out << "[" + item.package->name() + (item.open ? "]" : "+]");
                break;
            case SchemaMenuItem::Kind::Schema:
                out << item.schema->name;
                break;
            }
        }
        return out;
    }
};

} // namespace

TEST_F(SchemaMenuModelTest, SearchDropsTokensThePackageNameStartsWith) {
    SchemaMenuModel model(core, std::nullopt);
    // No search: "Add Comment Box", closed groups.
    EXPECT_EQ(names(model), (QStringList{"Add Comment Box", "[List+]", "[Utils+]"}));
    // "list" is dropped in the List package because its name starts with it, so there only "get"
    // must match, giving Get Item but not Length; in Utils both words must match, leaving Get List
    // Of Things. Searching opens every group shown and leaves out Add Comment Box.
    model.setSearch("list get");
    EXPECT_EQ(names(model), (QStringList{"[List]", "Get Item", "[Utils]", "Get List Of Things"}));
    // Surrounding spaces are trimmed and case is ignored.
    model.setSearch("  PRINT ");
    EXPECT_EQ(names(model), (QStringList{"[Utils]", "Print"}));
    model.setSearch("nothing like this");
    // With no match, not even group rows remain.
    EXPECT_TRUE(model.items().empty());
}

TEST_F(SchemaMenuModelTest, GroupsFollowTheirDefaultUntilToggledAndResetWhenItChanges) {
    SchemaMenuModel model(core, std::nullopt);
    // Toggling flips List from its closed default, showing its two schemas.
    model.toggleGroup(core.package("List"));
    EXPECT_EQ(names(model).mid(0, 4),
              (QStringList{"Add Comment Box", "[List]", "Get Item", "Length"}));
    model.setSearch("t"); // the default changes: every group open again
    EXPECT_TRUE(names(model).contains("[List]"));
    model.toggleGroup(core.package("Utils"));
    EXPECT_TRUE(names(model).contains("[Utils+]"));
    model.setSearch("th"); // still searching: the toggle stays
    EXPECT_TRUE(names(model).contains("[Utils+]"));
    // Back to no search, the default is closed again and the Utils toggle is gone.
    model.setSearch("");
    EXPECT_EQ(names(model), (QStringList{"Add Comment Box", "[List+]", "[Utils+]"}));
}

TEST_F(SchemaMenuModelTest, SuggestionsOfferSchemasWhoseFirstPinOfTheKindFits) {
    struct Case {
        const char* name;
        // true means the pin is dragged from an output and false from an input; then come the pin
        // kind and the summarised type, if any.
        MenuSuggestion suggestion;
        QStringList expected;
    };
    // For a String output, Get Item is left out because its first data input is List<String>, and
    // Int Then String because its first is Int. A List<String> has no summary, so nothing is
    // offered. For an Int input, only Length's first data output is Int. The event schema On Start
    // is never offered.
    const Case cases[] = {
        {"exec output",
         {true, "exec", std::nullopt},
         {"[Utils]", "Print", "Int Then String", "Fails"}},
        {"String output",
         {true, "data", SummaryType{"string", {}, {}}},
         {"[List]", "Length", "[Utils]", "Print", "Fails"}},
        {"List of String output", {true, "data", std::nullopt}, {}},
        {"Int input", {false, "data", SummaryType{"int", {}, {}}}, {"[List]", "Length"}},
        {"exec input (no event schemas)",
         {false, "exec", std::nullopt},
         {"[Utils]", "Print", "Int Then String", "Fails"}},
    };
    for (const auto& c : cases) {
        SchemaMenuModel model(core, c.suggestion);
        EXPECT_EQ(names(model), c.expected) << c.name;
    }
    SchemaMenuModel forString(core, MenuSuggestion{true, "data", SummaryType{"string", {}, {}}});
    // items[1] is Length, right after the [List] row; its fitting pin is the wildcard input
    // "list".
    EXPECT_EQ(forString.items()[1].fitting->id, "list"); // the fitting pin travels with the item
}

TEST_F(SchemaMenuModelTest, KeyboardMovesWrapAround) {
    SchemaMenuModel model(core, std::nullopt);
    // With no search count is 3: Add Comment Box and two closed groups.
    size_t count = model.items().size();
    // From no active item next goes to 0; previous from 0 wraps to count - 1, here 2, and next
    // from there wraps back to 0.
    model.next();
    EXPECT_EQ(model.active(), 0u);
    model.previous();
    EXPECT_EQ(model.active(), count - 1);
    model.next();
    EXPECT_EQ(model.active(), 0u);

    SchemaMenuModel fresh(core, std::nullopt);
    fresh.previous(); // with no active item, "previous" goes to the last
    EXPECT_EQ(fresh.active(), count - 1);
}

TEST(SummaryTypes, CompatibilityAndWhatCannotBeSummarised) {
    auto pkgStruct = std::make_shared<Struct>("Scene", TypeSource::fromPackage("OBS"),
                                              std::vector<StructField>{});
    auto customStruct =
        std::make_shared<Struct>("Mine", TypeSource::custom(1), std::vector<StructField>{});
    // A struct from a package summarises to its kind, package and name, while custom structs,
    // lists and options give no summary; a wildcard is compatible with Int, equal kinds match and
    // different ones do not.
    EXPECT_EQ(summarizeType(structOf(pkgStruct)), (SummaryType{"struct", "OBS", "Scene"}));
    EXPECT_FALSE(summarizeType(structOf(customStruct)));
    EXPECT_FALSE(summarizeType(listOf(stringType())));
    EXPECT_FALSE(summarizeType(optionOf(intType())));
    SummaryType wildcard{"wildcard", {}, {}}, text{"string", {}, {}}, number{"int", {}, {}};
    EXPECT_TRUE(summaryTypesCompatible(wildcard, number));
    EXPECT_TRUE(summaryTypesCompatible(text, text));
    EXPECT_FALSE(summaryTypesCompatible(text, number));
}

/*
 * Checks the value type system: how types print, name their variant and build defaults, which
 * pairs count as compatible, and how wildcard types resolve from the sources linked to them. The
 * wildcard tests connect types with linkTypes and unlinkTypes and read each Wildcard's resolved
 * option, showing that resolution follows the order and openness of direct sources, reaches
 * wildcards nested in a linked list and is undone by unlinking or destroying a type. The last test
 * writes types to JSON and reads them back through a DefinitionLookup that maps stored struct and
 * enum references to definitions. jsonLikeEnum gives an enum whose variants refer to the enum
 * itself.
 */
#include "core/values/Type.h"

#include "core/graph/Wildcard.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {
// Wraps a Wildcard in the type that nodes use for wildcard ports.
TypePtr wildcardType(const WildcardPtr& w) {
    return wildcardOf(w);
}

// Refers to itself through lists, so it must be declared lazily; like the real one it lives
// for the whole program (it holds itself).
EnumPtr jsonLikeEnum() {
    // The static is initialised once, so every call returns the same enum.
    static EnumPtr made = [] {
        auto e =
            std::make_shared<Enum>("JSON", TypeSource::fromPackage("JSON"), Enum::VariantsFn{});
        // A weak capture keeps the variants function stored inside the enum from also owning the
        // enum.
        std::weak_ptr<Enum> self = e;
        *e = Enum("JSON", TypeSource::fromPackage("JSON"), [self] {
            // Locked only when the variants are built, after make_shared has returned and the enum
            // is fully in place.
            auto me = enumOf(self.lock());
            return EnumBuilder()
                .variant("Null")
                .variant("Number", {{"value", floatType()}})
                .variant("List", {{"value", listOf(me)}})
                .build();
        });
        return e;
    }();
    return made;
}
} // namespace

TEST(Type, TextVariantAndDefaults) {
    auto point = std::make_shared<Struct>(
        "Point", TypeSource::fromPackage("Geo"),
        StructBuilder().field("x", "X", intType()).field("label", "Label", stringType()).build());
    struct Case {
        TypePtr type;
        const char* text;
        const char* variant;
    } cases[] = {
        {intType(), "Int", "primitive"},
        {listOf(stringType()), "List<String>", "list"},
        {mapOf(boolType()), "Map<Bool>", "map"},
        {optionOf(optionOf(stringType())), "Option<Option<String>>", "primitive"},
        {structOf(point), "Struct(Point)", "struct"},
        {wildcardType(Wildcard::create()), "Wildcard", "wildcard"},
    };
    // Each case checks both the printed text and the variant name that the type reports.
    for (const auto& c : cases) {
        EXPECT_EQ(c.type->toString(), c.text);
        EXPECT_EQ(c.type->variant(), c.variant) << c.text;
    }
    // The inner type of Option<Option<String>> reports kind String, even though its text prints
    // both options.
    auto inner = static_cast<OptionType&>(*optionOf(optionOf(stringType()))).getInner();
    EXPECT_EQ(inner->kind(), TypeKind::String);

    // A struct default fills each field with that field type's default: x is 0 and label is an
    // empty string.
    EXPECT_EQ(structOf(point)->defaultValue().toRecord(),
              (Record{{"x", int64_t(0)}, {"label", QString()}}));
    EXPECT_TRUE(optionOf(intType())->defaultValue().toOption().isNone());
    // Lists are fresh per default, never shared.
    EXPECT_NE(listOf(intType())->defaultValue().toList(),
              listOf(intType())->defaultValue().toList());
    // An enum default is its first variant, Null, with no data.
    EXPECT_EQ(enumOf(jsonLikeEnum())->defaultValue().toEnum(), (EnumValue{"Null", std::nullopt}));
    // A wildcard with no sources has no type to take a default from, so this throws.
    try {
        wildcardType(Wildcard::create())->defaultValue();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Cannot get default of unconnected wildcard!");
    }
}

TEST(Type, Compatibility) {
    // a and b share a name and source but are separate objects; the last two cases show that
    // structs are matched by object, not by name.
    auto a =
        std::make_shared<Struct>("A", TypeSource::fromPackage("P"), std::vector<StructField>{});
    auto b =
        std::make_shared<Struct>("A", TypeSource::fromPackage("P"), std::vector<StructField>{});
    // An unresolved wildcard matches a plain type, an option type and, nested in a list, a list of
    // strings.
    auto free = wildcardType(Wildcard::create());
    struct Case {
        TypePtr x, y;
        bool compatible;
    } cases[] = {
        {optionOf(intType()), intType(), false},
        {optionOf(intType()), optionOf(intType()), true},
        {intType(), floatType(), false},
        {free, intType(), true},
        {free, optionOf(intType()), true},
        {listOf(free), listOf(stringType()), true},
        {mapOf(intType()), mapOf(stringType()), false},
        {listOf(intType()), mapOf(intType()), false},
        {structOf(a), structOf(a), true},
        {structOf(a), structOf(b), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typesCompatible(c.x, c.y), c.compatible)
            << c.x->toString().toStdString() << " / " << c.y->toString().toStdString();
        // Each pair is checked both ways, so the relation must be symmetric.
        EXPECT_EQ(typesCompatible(c.y, c.x), c.compatible);
    }
}

TEST(Wildcard, ResolvesFromDirectSourcesInOrder) {
    auto w = Wildcard::create();
    auto t = wildcardType(w);
    auto stillOpen = listOf(wildcardType(Wildcard::create()));
    auto strings = listOf(stringType());
    // The only source is a list whose item wildcard is still open, so that list is taken as it is.
    linkTypes(t, stillOpen);
    EXPECT_EQ(w->resolved().unwrap(), stillOpen);
    // A later source with no open wildcards replaces the earlier, still-open one.
    linkTypes(t, strings);
    EXPECT_EQ(w->resolved().unwrap(), strings) << "a source without open wildcards wins";
    // A resolved wildcard prints its resolution in parentheses.
    EXPECT_EQ(t->toString(), "Wildcard(List<String>)");

    auto w2 = Wildcard::create();
    auto t2 = wildcardType(w2);
    auto ints = listOf(intType());
    linkTypes(t2, ints);
    // Both sources are closed, so the order of linking decides: ints came first.
    linkTypes(t2, strings);
    EXPECT_EQ(w2->resolved().unwrap(), ints) << "the first source wins";
    // Unlinking the winner falls back to the next source; unlinking that too leaves nothing
    // resolved.
    unlinkTypes(t2, ints);
    EXPECT_EQ(w2->resolved().unwrap(), strings);
    unlinkTypes(t2, strings);
    EXPECT_TRUE(w2->resolved().isNone());
}

TEST(Wildcard, LinksToOtherWildcardsDoNotResolve) {
    auto resolvedW = Wildcard::create();
    auto resolvedT = wildcardType(resolvedW);
    linkTypes(resolvedT, intType());
    auto w = Wildcard::create();
    auto t = wildcardType(w);
    // resolvedT holds Int, but a link between two wildcard types passes no resolution from one to
    // the other.
    linkTypes(resolvedT, t);
    EXPECT_TRUE(w->resolved().isNone());
    EXPECT_EQ(t->toString(), "Wildcard");
}

TEST(Wildcard, ResolutionFlowsIntoNestedWildcardsAndBack) {
    // A node's input List<V> is fed by an output W that resolved to List<String>: V resolves.
    auto w = Wildcard::create();
    auto wType = wildcardType(w);
    auto v = Wildcard::create();
    auto listOfV = listOf(wildcardType(v));
    // Linking W to List<V> leaves V open while W itself has nothing closed to resolve to.
    linkTypes(wType, listOfV);
    EXPECT_TRUE(v->resolved().isNone());

    // Seeded with Some(Int) so the test can tell that the observer overwrote it with None.
    Option<TypePtr> seenPrevious = Some(intType());
    int changes = 0;
    v->setObserver([&](const Option<TypePtr>& previous) {
        seenPrevious = previous;
        ++changes;
    });
    auto strings = listOf(stringType());
    // W resolves to List<String>, which matches List<V>, so V resolves to String and its observer
    // fires once with the old value None.
    linkTypes(wType, strings);
    ASSERT_TRUE(v->resolved().isSome());
    EXPECT_EQ(v->resolved().unwrap()->kind(), TypeKind::String);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(seenPrevious.isNone());

    // Removing the source also removes the link it caused on V, and the observer fires a second
    // time.
    unlinkTypes(wType, strings);
    EXPECT_TRUE(v->resolved().isNone()) << "derived links go away with their source";
    EXPECT_EQ(changes, 2);
}

TEST(Wildcard, DestroyingATypeDropsItsLinks) {
    auto w = Wildcard::create();
    auto other = Wildcard::create();
    auto otherType = wildcardType(other);
    {
        auto t = wildcardType(w);
        linkTypes(t, intType());
        linkTypes(t, otherType);
    }
    EXPECT_TRUE(w->resolved().isNone());
    EXPECT_TRUE(static_cast<WildcardType&>(*otherType).directSources().empty());
}

TEST(Type, SerializeRoundTrip) {
    // Source custom(3) is written as {"variant":"custom","id":3}, which is what the struct lookup
    // below matches.
    auto point =
        std::make_shared<Struct>("Point", TypeSource::custom(3), std::vector<StructField>{});
    auto json = jsonLikeEnum();
    // Each function returns None for a reference it does not know, which deserializeType reports
    // as not found.
    DefinitionLookup lookup{[&](const boost::json::object& ref) -> Option<StructPtr> {
                                if (ref.at("variant") == "custom" && ref.at("id") == 3)
                                    return Some(point);
                                return None;
                            },
                            [&](const boost::json::object& ref) -> Option<EnumPtr> {
                                if (ref.at("package") == "JSON" && ref.at("name") == "JSON")
                                    return Some(json);
                                return None;
                            }};
    struct Case {
        TypePtr type;
        const char* stored;
    } cases[] = {
        {intType(), R"("int")"},
        {listOf(optionOf(floatType())),
         R"({"variant":"list","item":{"variant":"option","inner":"float"}})"},
        {mapOf(boolType()), R"({"variant":"map","value":"bool"})"},
        {structOf(point),
         R"({"variant":"struct","struct":{"variant":"custom","id":3,"name":"Point"}})"},
        {enumOf(json),
         R"({"variant":"enum","enum":{"variant":"package","package":"JSON","name":"JSON"}})"},
    };
    for (const auto& c : cases) {
        // Checks the compact text written for each type, then reads that text back and compares it
        // with the original type.
        EXPECT_EQ(boost::json::serialize(c.type->serialize()), c.stored);
        EXPECT_TRUE(deserializeType(boost::json::parse(c.stored), lookup)->eq(*c.type)) << c.stored;
    }

    // Returns the Error message, or "no error" when reading succeeds.
    auto errorFor = [&](const char* stored) -> QString {
        try {
            deserializeType(boost::json::parse(stored), lookup);
        } catch (const Error& e) {
            return e.message();
        }
        return "no error";
    };
    // Id 4 matches no struct, so reading fails with the struct message.
    EXPECT_EQ(errorFor(R"({"variant":"struct","struct":{"variant":"custom","id":4}})"),
              "Struct not found!");
    EXPECT_EQ(
        errorFor(R"({"variant":"enum","enum":{"variant":"package","package":"X","name":"Y"}})"),
        "Enum not found!");
    // An unknown primitive name is refused; only the presence of an error is checked.
    EXPECT_NE(errorFor(R"("integer")"), "no error");
    try {
        // An unresolved wildcard has no stored form.
        wildcardType(Wildcard::create())->serialize();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Wildcard cannot be serialized!");
    }
}

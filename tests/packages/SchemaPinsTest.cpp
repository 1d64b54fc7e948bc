// Every node kind of every shipped package, built as the editor builds it.

#include "apps/common/Startup.h"
#include "core/Graph.h"
#include "core/Package.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// The first id two of the pins share, if any: a connection names its pin by id, so a second
// pin of that id shows a wire the run never follows.
std::optional<QString> sharedId(const std::vector<PinPtr>& pins) {
    QSet<QString> seen;
    for (const PinPtr& pin : pins) {
        if (seen.contains(pin->id())) return pin->id();
        seen.insert(pin->id());
    }
    return std::nullopt;
}

} // namespace

TEST(SchemaPins, NoNodeHasTwoPinsOfOneIdOnOneSide) {
    QTemporaryDir data;
    Startup startup(data.path());
    Graph& graph = startup.core().project().createGraph();
    int schemas = 0;
    for (const auto& package : startup.core().packages())
        for (const auto& schema : package->schemas()) {
            SCOPED_TRACE((package->name() + " / " + schema->name).toStdString());
            Node* node = graph.createNode(*schema, {0, 0});
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(sharedId(node->state().inputs), std::nullopt) << "inputs";
            EXPECT_EQ(sharedId(node->state().outputs), std::nullopt) << "outputs";
            ++schemas;
        }
    EXPECT_GT(schemas, 0);
}

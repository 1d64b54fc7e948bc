#include "EditSequence.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace lattiscope::testing;

namespace {

// Enough sequences to meet most pairs of edits, few enough for every test run.
constexpr uint64_t kSequences = 3000;
constexpr int kEditsPerSequence = 40;

std::optional<uint64_t> fromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

struct EditSequenceTest : ::testing::Test {
    // Values repaired to a changed type are logged on nearly every sequence.
    EditSequenceTest() { QLoggingCategory::setFilterRules("lattiscope.types.warning=false"); }
};

} // namespace

TEST_F(EditSequenceTest, RandomEditsUndoToTheStartAndRedoToTheEnd) {
    // LATTISCOPE_EDIT_SEED=<n> runs the one sequence a failure named; a longer search sets
    // LATTISCOPE_EDIT_SEQUENCES.
    const auto seed = fromEnvironment("LATTISCOPE_EDIT_SEED");
    const uint64_t first = seed.value_or(1);
    const uint64_t count =
        seed ? 1 : fromEnvironment("LATTISCOPE_EDIT_SEQUENCES").value_or(kSequences);
    for (uint64_t seed = first; seed < first + count; ++seed) {
        SeededChoices choices(seed);
        auto broken = checkEditSequence(choices, kEditsPerSequence);
        ASSERT_FALSE(broken) << "seed " << seed << " (LATTISCOPE_EDIT_SEED=" << seed
                             << " runs it alone): " << *broken;
    }
}

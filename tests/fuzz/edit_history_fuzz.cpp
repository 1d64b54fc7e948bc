// Reads the input as the choices of a sequence of editor edits (additions, deletions,
// connections, moves, pastes, property and field changes, variables, custom types, graphs,
// undos and redos). The model must stay sound after every step; undoing every step must give
// back the start byte for byte, and redoing them the end.

#include "EditSequence.h"
#include "FuzzHarness.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace lattiscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "edit_history_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Values repaired to a changed type are logged on nearly every input.
    QLoggingCategory::setFilterRules("*.warning=false\n*.debug=false");

    testing::ByteChoices choices(fuzzing::inputText(data, size));
    if (auto broken = testing::checkEditSequence(choices, 60))
        fuzzing::fail("an edit sequence broke undo", *broken);
    return 0;
}

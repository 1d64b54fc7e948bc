// What the project file and clipboard targets share: a core whose packages cover what stored
// documents may name, and the check that a project that was read saves, reads again and
// saves the same.

#pragma once

#include "FuzzHarness.h"
#include "TestPackage.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/JsonWriter.h"

#include <QLoggingCategory>
#include <string>

namespace lattiscope::fuzzing {

// The test package plus a package struct, enum and resources, so stored types and resource
// entries that name them resolve and their values are read too.
struct Harness {
    testing::Recorder rec; // outlives the core: listener nodes hold on to it
    Core core;

    Harness() {
        // Nodes that cannot listen say so in the debug log, and repaired values in a warning,
        // on nearly every input.
        QLoggingCategory::setFilterRules("*.debug=false\nlattiscope.types.warning=false");
        core.registerPackage([this](Core&) {
            auto p = testing::createTestPackage(rec);
            p->createStruct("Point", [](StructBuilder& b) {
                b.field("x", "X", floatType()).field("y", "Y", floatType());
            });
            p->createEnum("Mode", [](EnumBuilder& b) {
                b.variant("Off").variant("Level", {{"n", intType()}});
            });
            p->registerResourceType(ResourceType::ofType("Port", intType()));
            p->registerResourceType(ResourceType::fromSources("Account", [] {
                return std::vector<ResourceSource>{{"a", "Alice", Value(QString("alice"))}};
            }));
            return p;
        });
    }
};

inline std::string save(const Project& project, const char* when) {
    try {
        return writeJson(writeProject(project));
    } catch (const Error& e) {
        fail(when, e.what());
    }
}

// A project that was read must save; what it saves must read again and save to the same bytes.
inline void checkRoundTrip(Core& core, const Project& project) {
    std::string first = save(project, "a project that was read does not save");
    std::unique_ptr<Project> again;
    try {
        again = readProjectText(core, QByteArray::fromStdString(first));
    } catch (const Error& e) {
        fail(e.what(), first);
    }
    if (save(*again, "a saved project, read again, does not save") != first)
        fail("a saved project, read again, saves differently", first);
}

} // namespace lattiscope::fuzzing

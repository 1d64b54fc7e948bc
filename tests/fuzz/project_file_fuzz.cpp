// Feeds arbitrary bytes to the project file reader. Bad input must end in an Error with a
// message, never a crash; a project that was read must save, and what it saves must read
// again and save to the same bytes.

#include "TestPackage.h"
#include "core/JsonWriter.h"
#include "core/ProjectReader.h"
#include "core/ProjectWriter.h"

#include <QLoggingCategory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lattiscope;

namespace {

// The test package plus a package struct, enum and resources, so stored types and resource
// entries that name them resolve and their values are read too.
struct Harness {
    testing::Recorder rec; // outlives the core: listener nodes hold on to it
    Core core;

    Harness() {
        // Nodes that cannot listen say so in the debug log, on nearly every input.
        QLoggingCategory::setFilterRules("*.debug=false");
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

[[noreturn]] void roundTripFailed(const char* what, const std::string& detail) {
    std::fprintf(stderr, "project round trip: %s\n%s\n", what, detail.c_str());
    std::abort();
}

std::string save(const Project& project, const char* when) {
    try {
        return writeJson(writeProject(project));
    } catch (const Error& e) {
        roundTripFailed(when, e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    std::unique_ptr<Project> project;
    try {
        // No copy: reads past the input are then caught by the address sanitizer.
        project = readProjectText(
            harness.core,
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const Error&) {
        return 0; // refused with a message, as bad input should be
    }
    std::string first = save(*project, "a project that was read does not save");
    std::unique_ptr<Project> again;
    try {
        again = readProjectText(harness.core, QByteArray::fromStdString(first));
    } catch (const Error& e) {
        roundTripFailed(e.what(), first);
    }
    if (save(*again, "a saved project, read again, does not save") != first)
        roundTripFailed("a saved project, read again, saves differently", first);
    return 0;
}

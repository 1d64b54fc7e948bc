// Documents the project file fuzzer (tests/fuzz) found faults with, minimized: each must be
// refused with a message naming the member, or read, saved and read again unchanged.

#include "TestPackage.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/JsonWriter.h"

#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct ProjectFileRegressionTest : ::testing::Test {
    Recorder rec;
    Core core;

    ProjectFileRegressionTest() {
        core.registerPackage([this](Core&) { return createTestPackage(rec); });
    }

    std::unique_ptr<Project> read(const std::string& text) {
        return readProjectText(core, QByteArray::fromStdString(text));
    }
    static std::string save(const Project& project) { return writeJson(writeProject(project)); }
};

// A Record node, whose data input has a default to restore once the graph has settled.
std::string node(int id) {
    return R"({"id": )" + std::to_string(id) + R"(, "name": "n", "position": [0, 0],
        "schema": {"package": "Test", "id": "Record"}, "defaultValues": {"value": null}})";
}

std::string graph(int id, const std::string& nodes, const std::string& rest = {}) {
    return R"({"id": )" + std::to_string(id) + R"(, "name": "G", "nodeIdCounter": 9, "nodes": {)" +
           nodes + "}" + rest + "}";
}

std::string project(const std::string& graphs, const std::string& rest = {}) {
    return R"({"graphIdCounter": 2, "graphs": [)" + graphs + "]" + rest + "}";
}

// A project whose one comment box is as high as the number's text says.
std::string boxOfHeight(const char* number) {
    return project(graph(0, "",
                         std::string(R"(, "commentBoxes": [{"position": [0, 0], "size": )") +
                             R"({"x": 1, "y": )" + number + R"(}, "text": ""}])"));
}

// A node of a package not loaded here, kept with the number as its input's default.
std::string keptNodeWith(const char* number) {
    return project(graph(0, std::string(R"("1": {"id": 1, "name": "n", "position": [0, 0],
        "schema": {"package": "Gone", "id": "X"}, "defaultValues": {"in": )") +
                                number + "}}"));
}

} // namespace

TEST_F(ProjectFileRegressionTest, RecordsWithTheSameIdAreRefused) {
    // Two keys for one node id made the second node replace the first while its stored
    // defaults were still to be applied to it: a use after free.
    const std::string box = R"({"id": 4, "position": [0, 0], "size": [1, 1], "text": ""})";
    const std::string item = R"({"id": 1, "name": "S", "fields": []})";
    struct Case {
        std::string document;
        const char* error;
    } cases[] = {
        {project(graph(0, R"("+5": )" + node(5) + R"(, "5": )" + node(5))),
         "graphs[0].nodes.5: already used"},
        {project(graph(0, R"("5": )" + node(5) + R"(, "5.0": )" + node(5))),
         "graphs[0].nodes.5.0: already used"},
        {project(graph(0, "") + ", " + graph(0, "")), "graphs[1].id: already used"},
        {project(graph(0, "", R"(, "commentBoxes": [)" + box + ", " + box + "]")),
         "graphs[0].commentBoxes[1].id: already used"},
        {project("", R"(, "customStructs": [)" + item + ", " + item + "]"),
         "customStructs[1].id: already used"},
        {project("", R"(, "customEvents": [)" + item + ", " + item + "]"),
         "customEvents[1].id: already used"},
    };
    for (const auto& c : cases) {
        try {
            read(c.document);
            ADD_FAILURE() << "read: " << c.document;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.error) << c.document;
        }
    }
}

TEST_F(ProjectFileRegressionTest, DistinctIdsAndBoxesWithoutIdsStillRead) {
    const std::string box = R"({"position": [0, 0], "size": [1, 1], "text": ""})";
    auto p = read(project(graph(0, R"("5": )" + node(5) + R"(, "6": )" + node(6),
                                R"(, "commentBoxes": [)" + box + ", " + box + "]") +
                          ", " + graph(1, "")));
    EXPECT_EQ(p->graph(0)->nodes().size(), 2u);
    EXPECT_EQ(p->graph(0)->commentBoxes().size(), 2u) << "each gets a new id";
    EXPECT_NE(p->graph(1), nullptr);
}

TEST_F(ProjectFileRegressionTest, NumbersSurviveASaveAndLoadUnchanged) {
    // The JSON library read some numbers as a neighbour of the nearest double, so the
    // shortest form written for it read back as yet another double: a comment box's size
    // changed on every save.
    const char* numbers[] = {
        "1000000000030000000000000000000",
        "1.0000000000299999e+30",
        "2.2250738585072011e-308",
        "0.1",
        "-7.5e-7",
        "123456789.123456789",
        "1.228222e94",
    };
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(parseJson(QByteArray("[") + number + "]").as_array()[0].as_double(),
                  std::strtod(number, nullptr));
        for (const std::string& document : {boxOfHeight(number), keptNodeWith(number)}) {
            std::string saved = save(*read(document));
            EXPECT_EQ(save(*read(saved)), saved) << document;
        }
    }
}

TEST_F(ProjectFileRegressionTest, NumbersBeyondTheRangeOfADoubleAreRefused) {
    // They read as infinity, which is saved as null: a size that no longer reads.
    for (const char* number : {"30E7730", "-1e309", "1.8e308"}) {
        try {
            read(boxOfHeight(number));
            ADD_FAILURE() << "read: " << number;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "The document is not valid JSON: exponent overflow") << number;
        }
    }
    EXPECT_EQ(parseJson("[1e-400]").as_array()[0].as_double(), 0.0) << "underflow is just 0";
}

TEST(ProjectFileParseTest, RefusesTrailingDataAndDeepNesting) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    for (const std::string text : {"{} {}", "[1] x", "{\"graphs\": []} ,", deep.c_str()}) {
        try {
            parseJson(QByteArray::fromStdString(text));
            ADD_FAILURE() << "parsed: " << text;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith("The document is not valid JSON")) << text;
        }
    }
    const std::string nested = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(parseJson(QByteArray::fromStdString(nested)).is_array());
}

// The fuzzer's find: kept nodes of packages not loaded here, connected to each other and to
// known nodes, with records under repeated keys. However often it is read and saved, it saves
// the same bytes.
TEST_F(ProjectFileRegressionTest, KeptNodesConnectedToEachOtherSaveTheSameBytesEveryTime) {
    QFile finding(QString(FUZZ_CORPUS_DIR) + "/kept-nodes-roundtrip.json");
    ASSERT_TRUE(finding.open(QIODevice::ReadOnly));
    std::string saved = save(*read(finding.readAll().toStdString()));
    for (int again = 0; again < 3; ++again)
        EXPECT_EQ(save(*read(saved)), saved) << "save " << again + 2;
}

TEST_F(ProjectFileRegressionTest, AVariableOfAStructTheFileDoesNotHoldIsRefused) {
    // Only a file edited by hand holds one: deleting a struct changes its variables' types.
    const std::string document = R"({"graphIdCounter": 0, "graphs": [], "customStructs": [],
        "variables": [{"id": 0, "name": "Outer", "value": {"0": 4},
        "type": {"variant": "struct", "struct": {"variant": "custom", "id": 0, "name": "Outer"}}}]})";
    try {
        read(document);
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Struct not found!");
    }
}

#pragma once

#include "FinishTask.h"
#include "LogCapture.h"
#include "ObsFixture.h"
#include "RealObs.h"
#include "core/values/JsonValueType.h"

#include <boost/json/value.hpp>
#include <memory>

namespace lattiscope::testing {

// The one OBS every test of the program talks to: started at the first test that needs it,
// killed when the tests end (and with the program, should it crash).
inline std::unique_ptr<RealObs>& sharedObs() {
    static std::unique_ptr<RealObs> obs;
    return obs;
}

struct StopSharedObs : ::testing::Environment {
    void TearDown() override { sharedObs().reset(); }
};
inline const ::testing::Environment* const kStopSharedObs =
    ::testing::AddGlobalTestEnvironment(new StopSharedObs);

// A request node's run: its outputs, or why it failed.
struct NodeRun {
    bool ran = false;
    std::vector<Value> outputs;
    QString log; // the warnings of a failed run say why
};

// The OBS package connected to the shared OBS, with the password it asks for.
struct RealObsFixture : ObsPackageFixture {
    RealObs& obs() { return *sharedObs(); }
    std::string url() { return obs().url().toStdString(); }

    void SetUp() override {
        if (!sharedObs()) sharedObs() = std::make_unique<RealObs>();
        if (!obs().failure().isEmpty()) GTEST_SKIP() << obs().failure().toStdString();
        // A test that froze or stopped it and failed leaves it running for the next.
        obs().thaw();
        ASSERT_TRUE(obs().start()) << obs().failure().toStdString();
        registerObs();
        connect(url(), obs().password());
        resourceFor(url());
    }

    ObsClient& client() { return *package->instances().find(obs().url())->client; }

    // Sends a request straight to OBS, for setting up and checking what nodes did.
    boost::json::object ask(const QString& type, boost::json::object data = {}) {
        auto answer = finish(client().request(type, std::move(data)));
        const auto* response = std::get_if<ObsResponse>(&answer);
        EXPECT_TRUE(response && response->ok)
            << type.toStdString() << ": "
            << (response ? response->comment : std::get<QString>(answer)).toStdString();
        return response ? response->data : boost::json::object{};
    }

    // Runs a request node with these inputs and reads the named outputs.
    NodeRun call(const QString& schema, const std::vector<std::pair<QString, Value>>& inputs,
                 const std::vector<QString>& outputs = {}) {
        Node* node = add(schema);
        for (const auto& [input, value] : inputs)
            set(node, input, value);
        NodeRun result;
        LogCapture log;
        result.outputs = run(node, outputs);
        graph.deleteNode(node->id());
        result.ran = result.outputs.size() == outputs.size() + 1;
        if (result.ran) result.outputs.pop_back();
        result.log = log.all();
        return result;
    }
};

// A JSON map input, as a node's settings input takes it.
inline Value jsonMap(const boost::json::object& entries) {
    MapRef map = MapValue::create();
    for (const auto& [key, value] : entries)
        map->set(QString::fromUtf8(key.data(), int(key.size())), json::jsonFromPlain(value));
    return map;
}

inline boost::json::value plain(const Value& jsonValue) {
    return json::jsonToJsonData(jsonValue);
}

} // namespace lattiscope::testing

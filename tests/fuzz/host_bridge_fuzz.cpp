// Feeds arbitrary bytes to the interface side of the bridge as what the host sends: read as
// JSON, given as an answer record and as a host event (a list as several), while a query, a
// subscription and an event listener wait. Nothing may crash it, and a query the bytes
// answer either completes or fails with an Error.

#include "FuzzHarness.h"
#include "core/engine/ExecutionContext.h"
#include "core/services/HostBridgeClient.h"
#include "core/values/Error.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <boost/json/parse.hpp>

using namespace lattiscope;
namespace json = boost::json;

namespace {

struct SilentTransport : HostTransport {
    void sendRequest(Json) override {}
    void invoke(const QString&, Json, std::function<void(bool, Json)>) override {}
};

Task<void> answerOf(Task<json::value> query) {
    try {
        co_await query;
    } catch (const Error&) {
        // a failure with a message, as a bad answer should give
    } catch (...) {
        fuzzing::fail("a bad answer failed without an Error", "");
    }
}

void deliver(HostBridgeClient& client, const json::value& sent) {
    client.deliverResponse(sent);
    client.deliverEvent(sent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "host_bridge_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Answers of unknown shape are logged on nearly every input.
    QLoggingCategory::setFilterRules("*.warning=false");

    json::error_code malformed;
    json::value sent = json::parse(fuzzing::inputText(data, size), malformed);
    if (malformed) return 0;
    SilentTransport transport;
    HostBridgeClient client(transport);
    spawnDetached(answerOf(client.query("query", nullptr))); // request id "0"
    Subscription live = client.subscribe(
        "subscription", nullptr, [](const json::value&) {}, [](const QString&) {}); // id "1"
    Subscription heard = client.listen("event", [](const json::value&) {});
    deliver(client, sent);
    if (const json::array* list = sent.if_array())
        for (const json::value& each : *list)
            deliver(client, each);
    QCoreApplication::sendPostedEvents(); // the answered query resumes
    return 0;
}

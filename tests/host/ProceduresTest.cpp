/*
 * Exercises the host's procedures the way a client would. The fixture registers them on a
 * HostServer with a shared context, and each test calls "fs.list" or "websocket.send" through the
 * in-process transport and reads the settled Outcome. The "websocket.send" test puts a client
 * table straight into the context's servers map, so no real socket is involved. Failures are
 * checked by code and message, which shows that bad input and failed work are answered, not
 * dropped.
 */
#include "host/Procedures.h"

#include "BridgeOutcome.h"
#include "EventLoop.h"
#include "apps/common/InProcessTransport.h"

#include <QTemporaryDir>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

struct ProceduresTest : ::testing::Test {
    host::Runtime runtime{2};
    host::HostServer server{runtime};
    std::shared_ptr<host::CtxInner> context = std::make_shared<host::CtxInner>();
    InProcessTransport transport{server};

    // Procedures are registered before any test sends a query, and they get the same context that
    // tests fill in later.
    ProceduresTest() { host::registerProcedures(server, context); }
    // The destructor body runs before any member is destroyed, so the runtime is stopped while the
    // server, context and transport still exist.
    ~ProceduresTest() override { runtime.stop(); }

    // Blocks until the task settles and fails the test if waitFor gives up. The Outcome is
    // returned either way, so callers can still check its code, error or value.
    Outcome run(Task<json::value> task) {
        Outcome out;
        settle(std::move(task), out);
        EXPECT_TRUE(waitFor([&] { return out.done; }));
        return out;
    }
};

} // namespace

TEST_F(ProceduresTest, ListingNamesDirectoriesAndEverythingElse) {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::create_directory(root / "a");
    std::ofstream(root / "b") << "x";
    fs::create_directory_symlink(root / "a", root / "link"); // a link is not a directory

    Outcome listed = run(transport.client().query("fs.list", json::string(root.string())));
    ASSERT_TRUE(listed.error.isEmpty()) << listed.error.toStdString();
    std::map<std::string, std::string> kinds;
    for (const auto& entry : listed.value.as_array()) {
        const auto& record = entry.as_object();
        ASSERT_EQ(record.size(), 1u);
        // Each record has one key naming the kind and a value naming the entry, so the map goes
        // from name to kind, for example "a" to "Dir".
        kinds[std::string(record.begin()->value().as_string())] = record.begin()->key();
    }
    // The symlink to a directory counts as "File", so only a real directory is reported as "Dir".
    EXPECT_EQ(kinds,
              (std::map<std::string, std::string>{{"a", "Dir"}, {"b", "File"}, {"link", "File"}}));
}

TEST_F(ProceduresTest, ListingFailuresAreReportedNotDropped) {
    QTemporaryDir dir;
    std::string file = (fs::path(dir.path().toStdString()) / "plain.txt").string();
    std::ofstream(file) << "x";

    // A path to a plain file cannot be listed, so it comes back as kFailed with the "cannot list "
    // prefix.
    Outcome notDirectory = run(transport.client().query("fs.list", json::string(file)));
    EXPECT_EQ(notDirectory.code, host::HostServer::kFailed);
    EXPECT_TRUE(notDirectory.error.startsWith("cannot list ")) << notDirectory.error.toStdString();

    // A number where a path string is expected is refused before the procedure runs, with
    // kBadInput.
    Outcome badInput = run(transport.client().query("fs.list", 42));
    EXPECT_EQ(badInput.code, host::HostServer::kBadInput);
    EXPECT_EQ(badInput.error, "error deserializing procedure arguments");
}

TEST_F(ProceduresTest, WebSocketSendReachesTheServerOnItsPortOnly) {
    std::vector<std::pair<int, std::string>> sent; // client id, text
    std::mutex mutex;
    struct Recording : host::ClientOutbox {
        std::function<void(std::string)> record;
        void send(std::string text) override { record(std::move(text)); }
    };
    auto clients = std::make_shared<host::WebSocketClients>();
    std::vector<std::shared_ptr<Recording>> connections; // what owns each outbox
    // add must hand out ids 0 to 3 in order, because the expected list of sent texts below relies
    // on those ids.
    for (int id = 0; id < 4; ++id) {
        auto outbox = connections.emplace_back(std::make_shared<Recording>());
        outbox->record = [&, id](std::string text) {
            std::lock_guard lock(mutex);
            sent.emplace_back(id, std::move(text));
        };
        ASSERT_EQ(clients->add(outbox), id);
    }
    context->servers[8080] = clients;

    struct Case {
        json::value input;
        int64_t code; // 0: answered null
    };
    // A port with no server, such as 9090, still answers null and sends nothing. A port past
    // 65535, client 256 and a missing "data" are each refused with -32602.
    const Case cases[] = {
        {json::object{{"port", 8080}, {"client", 3}, {"data", "one"}}, 0},
        {json::object{{"port", 8080}, {"client", nullptr}, {"data", "all"}}, 0},
        {json::object{{"port", 9090}, {"client", nullptr}, {"data", "nobody"}}, 0},
        {json::object{{"port", 70000}, {"client", nullptr}, {"data", "x"}}, -32602},
        {json::object{{"port", 8080}, {"client", 256}, {"data", "x"}}, -32602},
        {json::object{{"port", 8080}, {"client", 1}}, -32602},
    };
    for (const auto& c : cases) {
        Outcome out = run(transport.client().mutation("websocket.send", c.input));
        EXPECT_EQ(out.code, c.code) << json::serialize(c.input);
        if (c.code == 0) {
            EXPECT_TRUE(out.value.is_null());
        }
    }
    // Only "one" to client 3 and the broadcast reach outboxes, and the broadcast goes out in id
    // order 0 to 3. The lock keeps this read apart from any append made under the same mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(sent, (std::vector<std::pair<int, std::string>>{
                        {3, "one"}, {0, "all"}, {1, "all"}, {2, "all"}, {3, "all"}}));
}

// Names are bytes on Linux; one that is not text must not go out as a broken JSON string.
TEST_F(ProceduresTest, ListingRefusesNamesThatAreNotText) {
    // Latin-1, a surrogate, an overlong "/": the last two once passed a looser check.
    for (std::string name : {"\xE9t\xE9", "\xED\xA0\x80", "\xC0\xAF"}) {
        // A fresh directory for each name keeps each listing down to the one bad entry.
        QTemporaryDir dir;
        fs::path root = dir.path().toStdString();
        std::ofstream(root / name) << "x";
        // Confirms the filesystem took the bytes as a name, so a failure below comes from the
        // listing itself.
        ASSERT_TRUE(fs::exists(root / name));

        Outcome listed = run(transport.client().query("fs.list", json::string(root.string())));
        EXPECT_EQ(listed.code, host::HostServer::kFailed);
        EXPECT_TRUE(listed.error.endsWith("has a name that is not valid text"))
            << listed.error.toStdString();
    }
}

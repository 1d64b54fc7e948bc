// The OpenAI package against a stand-in OpenAI on 127.0.0.1.

#include "LogCapture.h"
#include "OpenAiFixture.h"

#include <QSslSocket>
#include <boost/json/parse.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace bj = boost::json;
using Reply = ScriptedHttpServer::Reply;
using End = ScriptedHttpServer::End;

namespace {

// finish defaults to JSON null; "\"stop\"" or "\"length\"" is passed quoted because it is pasted
// into the JSON as is.
std::string chunk(const std::string& delta, const std::string& finish = "null") {
    return R"(data: {"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":)" +
           delta + R"(,"finish_reason":)" + finish + "}]}\n\n";
}

// "Hé" then "llo", the way OpenAI streams an answer.
const std::string kStream = chunk(R"({"role":"assistant","content":""})") +
                            chunk(R"({"content":"Hé"})") + chunk(R"({"content":"llo"})") +
                            chunk("{}", "\"stop\"") + "data: [DONE]\n\n";

// The stream cut at the given offsets into pieces sent apart.
std::vector<std::string> cutAt(const std::string& stream, std::vector<size_t> offsets) {
    // Offsets must ascend; {3, 60} gives the pieces [0,3), [3,60) and [60,end).
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at : offsets) {
        pieces.push_back(stream.substr(from, at - from));
        from = at;
    }
    pieces.push_back(stream.substr(from));
    return pieces;
}

Reply streamed(std::vector<std::string> pieces, End end = End::Complete) {
    return {200, {{"Content-Type", "text/event-stream"}}, std::move(pieces), end};
}

Reply failure(int status, const std::string& message,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Appended after the caller's headers, so a 429's Retry-After keeps its place first.
    headers.emplace_back("Content-Type", "application/json");
    return {status,
            std::move(headers),
            {R"({"error": {"message": ")" + message +
             R"(", "type": "server_error", "param": null, "code": null}})"}};
}

// A chat node whose scopes record what they carry: every partial answer, then "completed:"
// and the whole answer.
struct ChatTest : OpenAiFixture {
    Node* chat = nullptr;

    // Partial answers go to one Record; on completion a Record of "completed:" runs first, then
    // one with the response, so a good run records "", "Hé", "Héllo", "completed:", "Héllo".
    void buildChat() {
        chat = add("ChatGPT Message");
        set(chat, "message", QString("Hi"));
        Node* streamScope = add("Break Scope");
        Node* completeScope = add("Break Scope");
        link(chat, "stream", streamScope, "");
        link(chat, "complete", completeScope, "");
        Node* partial = add("Record");
        link(streamScope, "", partial, "exec");
        link(streamScope, "stream", partial, "value");
        Node* marker = recordOf(QString("completed:"));
        Node* whole = add("Record");
        link(completeScope, "", marker, "exec");
        link(marker, "exec", whole, "exec");
        link(completeScope, "response", whole, "value");
    }
    // rec.seen is cleared first so the result holds only what this run recorded.
    std::vector<Value> runChat() {
        rec.seen.clear();
        outputAfter({chat});
        return rec.seen;
    }
};

// The runs the log says failed with the message.
int failures(const QStringList& log, const char* message) {
    // A line counts only if it begins with the message.
    return int(std::count_if(log.begin(), log.end(),
                             [&](const QString& line) { return line.startsWith(message); }));
}

std::vector<Value> texts(std::initializer_list<const char*> list) {
    std::vector<Value> values;
    for (const char* text : list)
        values.push_back(QString::fromUtf8(text));
    return values;
}

} // namespace

// One chat node runs once per case under a new reply script, checking what was recorded, the
// request count, the waits asked for, the failure logged once, and the key absent from every line.
TEST_F(ChatTest, StreamsTheAnswerIntoItsScopesThroughRetriesAndFailures) {
    // Partial answers are the text so far: "" from the role chunk, then "Hé", then "Héllo".
    const std::vector<Value> wholeAnswer = texts({"", "Hé", "Héllo", "completed:", "Héllo"});
    struct Case {
        const char* what;
        std::vector<Reply> replies;
        std::vector<Value> recorded;
        int requests;
        std::vector<int64_t> waitsMs;
        const char* failure; // in the log; none when the run succeeds
    } cases[] = {
        {"in one piece", {streamed({kStream})}, wholeAnswer, 1, {}, nullptr},
        {"cut inside a field name, a JSON text and a two-byte letter",
         // 3: inside "data"; 60: inside the JSON; the last cut splits "é" in two.
         {streamed(cutAt(kStream, {3, 60, kStream.find("é") + 1}))},
         wholeAnswer,
         1,
         {},
         nullptr},
        {"between every blank line's two line feeds",
         {streamed(cutAt(kStream, {kStream.find("\n\n") + 1, kStream.rfind("\n\n") + 1}))},
         wholeAnswer,
         1,
         {},
         nullptr},
        {"a 429 then success, waiting what it asks",
         {failure(429, "Rate limit reached", {{"Retry-After", "1"}}), streamed({kStream})},
         wholeAnswer,
         2,
         {1000},
         nullptr},
        {"a 500 retried after half a second",
         {failure(500, "The server had an error"), streamed({kStream})},
         wholeAnswer,
         2,
         {500},
         nullptr},
        {"500s fail with OpenAI's message after two retries",
         {failure(500, "The server had an error")},
         {},
         3,
         {500, 1000},
         "The server had an error"},
        {"a redirect is not followed",
         {Reply{307, {{"Location", "http://127.0.0.1:1/elsewhere"}}}},
         {},
         1,
         {},
         "OpenAI answered with status 307"},
        {"a 400 is not retried", {failure(400, "Invalid model")}, {}, 1, {}, "Invalid model"},
        {"the key is kept out of OpenAI's messages",
         {failure(400, "Key sk-test-0123456789 has no access")},
         {},
         1,
         {},
         "Key *** has no access"},
        {"a stream cut short fires what came and fails",
         {streamed({kStream.substr(0, kStream.find("llo") + 3)}, End::CutShort)},
         texts({"", "Hé"}),
         1,
         {},
         "The answer from OpenAI ended before it was complete"},
        {"a stream ended by length never completes",
         {streamed(
             {chunk(R"({"content":"Hi"})") + chunk("{}", "\"length\"") + "data: [DONE]\n\n"})},
         texts({"Hi", "Hi"}),
         1,
         {},
         nullptr},
        {"a stream that ends without [DONE] fails",
         {streamed({chunk(R"({"content":"Hi"})")})},
         texts({"Hi"}),
         1,
         {},
         "The answer from OpenAI ended before it was complete"},
        {"an error inside the stream",
         {streamed({R"(data: {"error": {"message": "Overloaded"}})"
                    "\n\n"})},
         {},
         1,
         {},
         "Overloaded"},
        {"a chunk that is not JSON",
         {streamed({"data: {oops\n\n"})},
         {},
         1,
         {},
         "OpenAI sent a stream chunk that is not JSON"},
    };
    // setKey comes before buildChat and the cases; the same node serves every case.
    registerOpenAi();
    package->setKey(Option<QString>::some(kTestKey));
    buildChat();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the replies, the request count and the recorded waits, so each case's numbers
        // start from zero; the last reply repeats, giving three 500s in the two-retry case.
        answerWith(c.replies);
        std::vector<Value> recorded;
        QStringList log = captureLog([&] { recorded = runChat(); });
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_EQ(requestsSinceAnswer(), c.requests);
        EXPECT_EQ(waitsMs, c.waitsMs);
        if (c.failure) {
            EXPECT_EQ(failures(log, c.failure), 1) << log.join('\n').toStdString();
        }
        // Every line is checked, not just the failure, so the key appears nowhere in the log.
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(kTestKey)) << line.toStdString();
    }
}

// Sends no request: checks only that the service address uses https and that Qt has a TLS backend.
TEST(OpenAiClient, CanReachTheRealServiceOverTls) {
    EXPECT_TRUE(ServiceAddresses()[Service::OpenAi].startsWith("https://"));
    EXPECT_TRUE(QSslSocket::supportsSsl()) << "no TLS backend for Qt Network";
}

// Runs with an empty history and a one-message history; only role and content of an earlier
// message are sent ("ignored" is dropped), and the new user message comes last.
TEST_F(ChatTest, SendsTheHistoryThenTheMessageWithTheKeyAndTheModel) {
    registerOpenAi();
    package->setKey(Option<QString>::some(kTestKey));
    buildChat();
    answerWith({streamed({kStream})});
    MapRef earlier = MapValue::create();
    earlier->set("role", QString("assistant"));
    earlier->set("content", QString("Hello again"));
    earlier->set("ignored", QString("x"));
    struct Case {
        Value history;
        const char* messages;
    } cases[] = {
        {ListValue::create(), R"([{"role": "user", "content": "Hi"}])"},
        {ListValue::create({Value(earlier)}),
         R"([{"role": "assistant", "content": "Hello again"}, {"role": "user", "content": "Hi"}])"},
    };
    set(chat, "model", Value(EnumValue{"gpt-4", std::nullopt}));
    for (const Case& c : cases) {
        set(chat, "historyIn", c.history);
        runChat();
        // back() is this run's request, since the server keeps every request from the test.
        auto request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/chat/completions");
        EXPECT_EQ(request.header("authorization"), "Bearer " + kTestKey.toStdString());
        EXPECT_EQ(request.header("content-type"), "application/json");
        bj::value body = bj::parse(request.body);
        EXPECT_EQ(body.at("model"), "gpt-4");
        EXPECT_EQ(body.at("stream"), true);
        EXPECT_EQ(body.at("messages"), bj::parse(c.messages));
    }
}

// The fixture answers any key but kTestKey with 401; one request, no retry, and the wrong key
// never appears in the log.
TEST_F(ChatTest, ARefusedKeyFailsWithoutNamingIt) {
    registerOpenAi();
    package->setKey(Option<QString>::some("sk-wrong-key"));
    buildChat();
    QStringList log = captureLog([&] { EXPECT_TRUE(runChat().empty()); });
    EXPECT_EQ(log.filter("OpenAI rejected the API key").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(requestsSinceAnswer(), 1) << "not retried";
    for (const QString& line : log)
        EXPECT_FALSE(line.contains("sk-wrong-key")) << line.toStdString();
}

TEST_F(ChatTest, AnAnswerThatNeverComesTimesOutAndIsRetried) {
    // Set before registerOpenAi, which copies it into the client options; 100 ms is logged as 0.1
    // seconds.
    timeout = std::chrono::milliseconds(100);
    registerOpenAi();
    package->setKey(Option<QString>::some(kTestKey));
    buildChat();
    answerWith({streamed({}, End::Stall)});
    QStringList log = captureLog([&] { EXPECT_TRUE(runChat().empty()); });
    EXPECT_EQ(failures(log, "OpenAI did not answer within 0.1 seconds"), 1)
        << log.join('\n').toStdString();
    // Two retries; the stand-in may not even have read an attempt the client gave up on.
    EXPECT_EQ(waitsMs, (std::vector<int64_t>{500, 1000}));
}

// With no key set, both node kinds fail with the empty-Option message and no request reaches the
// server.
TEST_F(OpenAiFixture, WithoutAKeyBothNodesFailAsAnEmptyOptionDoes) {
    registerOpenAi();
    for (const char* schema : {"ChatGPT Message", "Dall E Image Generation"}) {
        SCOPED_TRACE(schema);
        Node* node = add(schema);
        QStringList log = captureLog([&] { outputAfter({node}); });
        EXPECT_EQ(log.filter("Called `Option.unwrap()` on a `None` value").size(), 1)
            << log.join('\n').toStdString();
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(OpenAiFixture, TheKeyIsKeptAsJsonTextInTheSecretStore) {
    // The key is held as JSON string text, quotes included, and read when the package is created.
    store.set("ChatGptKey", "\"" + kTestKey + "\"");
    registerOpenAi();
    EXPECT_EQ(package->key(), Option<QString>::some(kTestKey)) << "read at creation";
    package->setKey(Option<QString>::some("sk-other"));
    EXPECT_EQ(secrets.get("ChatGptKey"), "\"sk-other\"");
    package->setKey(None);
    EXPECT_EQ(store.get("ChatGptKey"), std::nullopt);
}

// url and revised come from two separate runs of each node, so a failing case logs its message
// twice, once per run.
TEST_F(OpenAiFixture, AnImageGivesItsUrlAndTheRevisedPromptWhenThereIsOne) {
    registerOpenAi();
    package->setKey(Option<QString>::some(kTestKey));
    auto images = [](const std::string& data) {
        return Reply{200,
                     {{"Content-Type", "application/json"}},
                     {R"({"created": 1713833628, "data": )" + data + "}"}};
    };
    struct Case {
        const char* what;
        Reply reply;
        Value url, revised;
        const char* failure;
    } cases[] = {
        {"with a revised prompt",
         images(R"([{"url": "http://127.0.0.1/img.png", "revised_prompt": "A cat, painted"}])"),
         QString("http://127.0.0.1/img.png"), Value(Option<Value>::some(QString("A cat, painted"))),
         nullptr},
        {"without", images(R"([{"url": "http://127.0.0.1/b.png"}])"),
         QString("http://127.0.0.1/b.png"), Value(Option<Value>(None)), nullptr},
        {"no image sets no output", images("[]"), Value(), Value(), nullptr},
        {"not an images answer", images("7"), Value(), Value(),
         "OpenAI's answer has no images list"},
        {"a 500 retried", failure(500, "The server had an error"), Value(), Value(),
         "The server had an error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerWith({c.reply});
        // A new node per case, deleted after it, so no case reads outputs left by an earlier one.
        Node* node = add("Dall E Image Generation");
        set(node, "prompt", QString("A cat"));
        Value url, revised;
        QStringList log = captureLog([&] {
            url = outputAfter({node}, node, "url");
            revised = outputAfter({node}, node, "revised");
        });
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(revised, c.revised);
        if (c.failure) {
            EXPECT_EQ(failures(log, c.failure), 2) << log.join('\n').toStdString();
        }
        graph.deleteNode(node->id());
    }
    // front() is the first request of the test, from the first case; every case sends prompt "A
    // cat" with the node's default options.
    bj::value body = bj::parse(server.requests().front().body);
    EXPECT_EQ(body, bj::parse(R"({"model": "dall-e-3", "prompt": "A cat", "response_format": "url",
                                  "size": "1024x1024", "style": "vivid"})"));
    EXPECT_EQ(server.requests().front().target, "/v1/images/generations");
}

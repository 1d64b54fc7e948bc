// Twitch chat: reading typical tagged PRIVMSG lines against a bare split of the same lines at
// their spaces, in the same run (target: at most 3 times the split); then chat messages from
// a stand-in chat server on 127.0.0.1 into a graph whose "Chat Message" node runs a node per
// message (target: at least 20,000 messages a second).
//
//     chat_bench [lines to read, 1000000 by default] [messages, 10000 by default]

#include "FakeTwitchChat.h"
#include "TwitchBench.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/twitch/IrcMessage.h"

using namespace lattiscope;
using namespace lattiscope::bench;

namespace {

// Names the program for the shared fail.
[[noreturn]] void fail(const std::string& what) {
    bench::fail("chat_bench", what);
}

// A chat line as Twitch sends it to a client with the tags capability.
std::string typicalLine(int i) {
    // Users repeat every 997 lines, and only lines with i divisible by 3 carry emotes. The
    // timestamp gains three digits: i = 5 gives "1700000000105".
    const std::string user = "viewer" + std::to_string(i % 997);
    return testing::FakeTwitchChat::privmsg(
        {{"badge-info", "subscriber/14"},
         {"badges", "subscriber/12,glhf-pledge/1"},
         {"client-nonce", "6d7b3c5e" + std::to_string(i)},
         {"color", "#1E90FF"},
         {"display-name", "Viewer" + std::to_string(i % 997)},
         {"emotes", i % 3 ? "" : "25:0-4,12-16/1902:6-10"},
         {"first-msg", "0"},
         {"flags", ""},
         {"id", "885196de-cb67-427a-baa8-82f9b0fcd05f"},
         {"mod", "0"},
         {"returning-chatter", "0"},
         {"room-id", "1337"},
         {"subscriber", "1"},
         {"tmi-sent-ts", "1700000000" + std::to_string(100 + i % 900)},
         {"turbo", "0"},
         {"user-id", std::to_string(100000 + i % 997)},
         {"user-type", ""}},
        user, "#streamer",
        "Kappa Keepo Kappa that was a great play, message number " + std::to_string(i));
}

// Reading against splitting, over the same lines; prints ns per line and the ratio.
void readLines(int total) {
    // A fixed set of 1000 lines is built before timing, so the loops measure work, not string
    // building; they cycle through it by i % 1000.
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(typicalLine(i));
    IrcMessage message;
    std::vector<std::string_view> words;
    size_t seen = 0; // keeps the work from being optimised away
    auto split = [&](std::string_view line) {
        words.clear();
        // The `<=` also takes the word after the last space. For "a b": at 0 the space is at 1,
        // giving "a"; at 2 find returns npos, clamped to 3, giving "b"; at becomes 4 and the loop
        // stops.
        for (size_t at = 0; at <= line.size();) {
            size_t space = std::min(line.find(' ', at), line.size());
            words.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        seen += words.size();
    };
    auto read = [&](std::string_view line) {
        // The same message object is reused for every line.
        if (!parseIrcLine(line, message)) fail("a typical line was refused");
        seen += message.tags.size() + message.params.size();
    };
    // Each of 5 rounds feeds `total` lines, and the round's figure is seconds * 1e9 / total. The
    // result is the middle of the five sorted figures.
    auto nsPerLine = [&](const auto& work) {
        std::vector<double> rounds;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            for (int i = 0; i < total; ++i)
                work(lines[size_t(i) % lines.size()]);
            rounds.push_back(secondsSince(start) * 1e9 / total);
        }
        return median(rounds);
    };
    const double splitNs = nsPerLine(split);
    const double readNs = nsPerLine(read);
    std::printf("%d tagged PRIVMSG lines of %zu bytes on average (median of 5 rounds)\n", total,
                [&] {
                    size_t bytes = 0;
                    for (const auto& line : lines)
                        bytes += line.size();
                    return bytes / lines.size();
                }());
    std::printf("  bare split at spaces  %.1f ns/line\n", splitNs);
    std::printf("  IRC line reader       %.1f ns/line  %.2fx the split (target <= 3x)\n", readNs,
                readNs / splitNs);
    // Uses `seen`, so the compiler must keep both loops' work.
    if (seen == 0) fail("nothing read");
}

void messagesIntoGraph(int messages) {
    testing::FakeTwitchChat chat([](const std::string&) { return true; });
    TwitchBench setup("chat_bench");
    Core& core = setup.core;
    int runs = 0;
    // Count runs once per message that arrives with text and counts it in `runs`, which outlives
    // the graph's runs here.
    Package& bench = core.registerPackage([&](Core&) {
        auto p = std::make_unique<Package>("Bench");
        p->createSchema(execNode("Count", {{"message", stringType()}}, {}, [&](const Values& in) {
            if (!in[0].toStringValue().isEmpty()) ++runs;
            return Values{};
        }));
        return p;
    });
    TwitchPackage& twitchPackage =
        setup.registerTwitch(Service::TwitchChat, chat.url(), [](TwitchContext& context) {
            return context.chat.connectClient("1001");
        });
    // The channel resource names "streamer", which the client is expected to join as "#streamer".
    for (const auto& type : twitchPackage.resources())
        if (type->name == "Twitch Channel") {
            core.project().createResource(type, "Channel").value = QString("streamer");
            core.project().resourceChanged(*type);
        }
    Graph& graph = core.project().createGraph();
    Node* said = graph.createNode(setup.schemaIn(twitchPackage, "Chat Message"), {0, 0});
    Node* count = graph.createNode(setup.schemaIn(bench, "Count"), {200, 0});
    // Exec drives Count, and the message pin gives it the text it counts.
    if (!graph.connectPins(*said->output("exec"), *count->input("exec")) ||
        !graph.connectPins(*said->output("message"), *count->input("message")))
        fail("connection refused");
    setup.runUntil([&] { return chat.joined("#streamer"); });

    std::vector<std::string> lines;
    for (int i = 0; i < messages; ++i)
        lines.push_back(typicalLine(i));
    std::printf("%d chat messages from the stand-in into a Chat Message node\n", messages);
    // The clock covers both handing the lines over and every Count run. For example, 10000
    // messages in 0.4 s print as 25000 messages/s.
    const auto start = Clock::now();
    for (const std::string& line : lines)
        chat.toChannel("#streamer", line);
    std::printf("  handed to the stand-in in %.3f s\n", secondsSince(start));
    // Every typical line has text, so each message adds one to `runs`.
    setup.runUntil([&] { return runs == messages; });
    const double seconds = secondsSince(start);
    std::printf("  %.3f s  %.0f messages/s (target >= 20000)\n", seconds, messages / seconds);
}

} // namespace

int main(int argc, char** argv) {
    // The application object provides the event loop that runUntil pumps. Arguments go through
    // atoi, so text that is not a number yields 0.
    QCoreApplication app(argc, argv);
    readLines(argc > 1 ? std::atoi(argv[1]) : 1'000'000);
    messagesIntoGraph(argc > 2 ? std::atoi(argv[2]) : 10'000);
    return 0;
}

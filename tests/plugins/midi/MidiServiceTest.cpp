#include "plugins/midi/MidiService.h"

#include "MemoryMidiBackend.h"
#include "host/HostServer.h"

#include <alsa/asoundlib.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>

using namespace lattiscope;
using namespace lattiscope::host;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

struct CommandResult {
    bool ok = false;
    Json value;
};

// The MIDI service over a backend on a real host server, with one session that keeps the
// events it gets; while `busy` it handles none of them, as an interface running graphs.
struct ServiceHost {
    explicit ServiceHost(std::shared_ptr<midi::MidiBackend> b) : backend(std::move(b)) {
        server.openSession([](Json, Taken taken) { taken ? taken() : void(); },
                           [this](Json event, Taken taken) {
                               std::lock_guard lock(mutex);
                               events.push_back(std::move(event));
                               if (taken) busy ? waiting.push_back(taken) : taken();
                               arrived.notify_all();
                           });
    }
    // The interface handles what waited for it.
    void catchUp() {
        std::vector<Taken> handled;
        {
            std::lock_guard lock(mutex);
            busy = false;
            handled.swap(waiting);
        }
        for (const Taken& taken : handled)
            taken();
    }
    ~ServiceHost() {
        runtime.stop();
        service.reset();
    }

    CommandResult call(const std::string& command, json::object args) {
        std::promise<CommandResult> promise;
        auto answer = promise.get_future();
        server.invoke(command, std::move(args), [&](bool ok, Json value) {
            promise.set_value({ok, std::move(value)});
        });
        EXPECT_EQ(answer.wait_for(5s), std::future_status::ready) << command;
        return answer.get();
    }

    // The payloads of the events of that name that arrived so far, once at least `count` did.
    std::vector<Json> eventsNamed(const char* name, size_t count) {
        std::unique_lock lock(mutex);
        std::vector<Json> out;
        arrived.wait_for(lock, 5s, [&] {
            out.clear();
            for (const auto& e : events)
                if (e.at("event") == name) out.push_back(e.at("payload"));
            return out.size() >= count;
        });
        return out;
    }

    std::shared_ptr<midi::MidiBackend> backend;
    Runtime runtime{2};
    HostServer server{runtime};
    std::shared_ptr<void> service = registerMidiService(server, backend);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Json> events;
    bool busy = false;
    std::vector<Taken> waiting;
};

json::object named(const std::string& name) {
    return {{"name", name}};
}

struct MidiServiceTest : ::testing::Test {
    std::shared_ptr<lattiscope::testing::MemoryMidiBackend> memory = [] {
        auto m = std::make_shared<lattiscope::testing::MemoryMidiBackend>();
        m->setPorts({{"Keys", "Pads"}, {"Synth"}});
        return m;
    }();
    ServiceHost host{memory};

    CommandResult call(const std::string& command, json::object args) {
        return host.call(command, std::move(args));
    }
};

} // namespace

TEST_F(MidiServiceTest, PortListsArePushedToEverySession) {
    auto listings = host.eventsNamed("plugin:midi:state-change", 1);
    ASSERT_FALSE(listings.empty());
    EXPECT_EQ(listings.front(),
              json::parse(R"({"inputs": ["Keys", "Pads"], "outputs": ["Synth"]})"));
    EXPECT_EQ(call("plugin:midi|request_access", {}).value, listings.front());
}

TEST_F(MidiServiceTest, AnInputOpenedTwiceForwardsEachMessageOnce) {
    ASSERT_TRUE(call("plugin:midi|open_input", named("Keys")).ok);
    ASSERT_TRUE(call("plugin:midi|open_input", named("Keys")).ok);
    EXPECT_EQ(memory->openConnections(), 1);
    memory->play("Keys", {0x90, 60, 100});
    memory->play("Pads", {0x90, 61, 100}); // not open
    memory->play("Keys", {0x80, 60, 0});
    auto messages = host.eventsNamed("plugin:midi:midi-message", 2);
    EXPECT_EQ(Json(json::array(messages.begin(), messages.end())),
              json::parse(R"([["Keys", [144, 60, 100]], ["Keys", [128, 60, 0]]])"));

    EXPECT_TRUE(call("plugin:midi|close_input", named("Keys")).ok);
    EXPECT_TRUE(call("plugin:midi|close_input", named("Keys")).ok); // not open: nothing to do
    EXPECT_EQ(memory->openConnections(), 0);
}

// While the interface is busy, what waits for it stays within the bound: later messages are
// dropped, and the log says when dropping starts and how many went.
TEST_F(MidiServiceTest, MessagesPastTheBacklogAreDroppedAndCounted) {
    ASSERT_TRUE(call("plugin:midi|open_input", named("Keys")).ok);
    host.busy = true;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 1100; ++i)
        memory->play("Keys", {0xB0, 1, uint8_t(i % 128)});
    // Each message is played on this thread, so all have come or gone by now.
    EXPECT_EQ(host.eventsNamed("plugin:midi:midi-message", 1024).size(), 1024u);
    host.catchUp();
    memory->play("Keys", {0x80, 60, 0});
    EXPECT_EQ(host.eventsNamed("plugin:midi:midi-message", 1025).size(), 1025u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Dropping MIDI messages: 1024 wait for the interface"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Dropped 76 MIDI messages while the interface was behind"),
              std::string::npos)
        << log;
}

TEST_F(MidiServiceTest, OutputsSendOnlyOnceOpen) {
    struct Case {
        const char* command;
        json::object args;
        const char* error; // empty: succeeds
    } cases[] = {
        {"plugin:midi|output_send",
         {{"name", "Synth"}, {"msg", {0x90, 60, 1}}},
         "MIDI output Synth is not open"},
        {"plugin:midi|open_output", named("Nowhere"), "Failed to find port"},
        {"plugin:midi|open_input", named("Synth"), "Failed to find port"},
        {"plugin:midi|open_output", named("Synth"), ""},
        {"plugin:midi|output_send", {{"name", "Synth"}, {"msg", {0x90, 60, 1}}}, ""},
        {"plugin:midi|close_output", named("Synth"), ""},
        {"plugin:midi|output_send",
         {{"name", "Synth"}, {"msg", {0x80, 60, 0}}},
         "MIDI output Synth is not open"},
    };
    for (const auto& c : cases) {
        CommandResult a = call(c.command, c.args);
        EXPECT_EQ(a.ok, !*c.error) << c.command;
        if (*c.error) {
            EXPECT_EQ(a.value, c.error) << c.command;
        }
    }
    using Sent = std::vector<std::pair<std::string, midi::Bytes>>;
    EXPECT_EQ(memory->sent(), (Sent{{"Synth", {0x90, 60, 1}}}));
}

// A controller unplugged and plugged in again is a new port to the system: the connection
// made before is dead, and the service makes a new one once the port is listed again.
TEST_F(MidiServiceTest, AnInputWhosePortCameBackIsOpenedAgain) {
    // Waits until the service listed the ports as they are now (it lists once a second).
    auto listedAs = [&](midi::StateChange ports) {
        memory->setPorts(ports);
        const Json expected = json::parse(
            ports.inputs.size() == 2 ? R"({"inputs": ["Keys", "Pads"], "outputs": ["Synth"]})"
                                     : R"({"inputs": ["Pads"], "outputs": ["Synth"]})");
        for (size_t count = 1; count < 10; ++count) {
            auto listings = host.eventsNamed("plugin:midi:state-change", count);
            if (listings.size() >= count && listings.back() == expected) return true;
            count = listings.size();
        }
        return false;
    };
    ASSERT_TRUE(call("plugin:midi|open_input", named("Keys")).ok);
    ASSERT_TRUE(listedAs({{"Pads"}, {"Synth"}}));         // unplugged
    ASSERT_TRUE(listedAs({{"Keys", "Pads"}, {"Synth"}})); // plugged in again
    memory->play("Keys", {0x90, 60, 100});
    auto messages = host.eventsNamed("plugin:midi:midi-message", 1);
    ASSERT_EQ(messages.size(), 1u) << "the note reaches the interface through a new connection";
    EXPECT_EQ(messages.front(), json::parse(R"(["Keys", [144, 60, 100]])"));
    EXPECT_EQ(memory->openConnections(), 1) << "the dead connection was let go";

    EXPECT_TRUE(call("plugin:midi|close_input", named("Keys")).ok);
    ASSERT_TRUE(listedAs({{"Pads"}, {"Synth"}}));
    ASSERT_TRUE(listedAs({{"Keys", "Pads"}, {"Synth"}}));
    EXPECT_EQ(memory->openConnections(), 0) << "a closed input is not opened again";
}

// Commands start in the order they come, so a note's "off" never overtakes its "on".
TEST_F(MidiServiceTest, MessagesAreSentInTheOrderTheyWereAskedFor) {
    ASSERT_TRUE(call("plugin:midi|open_output", named("Synth")).ok);
    std::promise<void> all;
    std::atomic<int> answered = 0;
    for (int note = 0; note < 100; ++note)
        host.server.invoke("plugin:midi|output_send",
                           json::object{{"name", "Synth"}, {"msg", {0x90, note, 1}}},
                           [&](bool, Json) {
                               if (++answered == 100) all.set_value();
                           });
    ASSERT_EQ(all.get_future().wait_for(5s), std::future_status::ready);
    auto sent = memory->sent();
    ASSERT_EQ(sent.size(), 100u);
    for (int note = 0; note < 100; ++note)
        EXPECT_EQ(sent[size_t(note)].second[1], note);
}

namespace {

bool hasSequencer() {
    return std::filesystem::exists("/dev/snd/seq");
}

} // namespace

TEST(AlsaBackend, WithoutASequencerItStartsListsNothingAndCommandsFail) {
    if (hasSequencer()) GTEST_SKIP() << "this machine has a sequencer (/dev/snd/seq)";
    ServiceHost host(midi::createAlsaBackend());
    for (const char* command : {"plugin:midi|request_access", "plugin:midi|open_input",
                                "plugin:midi|open_output", "plugin:midi|close_input"}) {
        CommandResult a = host.call(command, named("Keys"));
        EXPECT_FALSE(a.ok) << command;
        EXPECT_TRUE(a.value.is_string() &&
                    a.value.get_string().starts_with(
                        "MIDI is not available: cannot open the ALSA sequencer"))
            << command << ": " << json::serialize(a.value);
    }
    EXPECT_EQ(host.backend->listPorts(), midi::StateChange{});
}

// A client of the test's own echoes what reaches its port back out of it: a note sent to it
// through the service comes back as a message of the input on the same port.
TEST(AlsaBackend, AMessageMakesARoundTripThroughTheSequencer) {
    if (!hasSequencer()) GTEST_SKIP() << "no sequencer on this machine (/dev/snd/seq is missing)";
    snd_seq_t* echo = nullptr;
    ASSERT_GE(snd_seq_open(&echo, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), 0);
    std::unique_ptr<snd_seq_t, int (*)(snd_seq_t*)> closing(echo, snd_seq_close);
    snd_seq_set_client_name(echo, "Lattiscope Test Echo");
    int port =
        snd_seq_create_simple_port(echo, "echo",
                                   SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                       SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);

    ServiceHost host(midi::createAlsaBackend());
    const std::string name = "Lattiscope Test Echo:echo";
    ASSERT_TRUE(host.call("plugin:midi|open_input", named(name)).ok);
    ASSERT_TRUE(host.call("plugin:midi|open_output", named(name)).ok);
    ASSERT_TRUE(
        host.call("plugin:midi|output_send", {{"name", name}, {"msg", {0x93, 60, 100}}}).ok);

    std::vector<pollfd> fds(size_t(snd_seq_poll_descriptors_count(echo, POLLIN)));
    snd_seq_poll_descriptors(echo, fds.data(), unsigned(fds.size()), POLLIN);
    snd_seq_event_t* event = nullptr;
    while (snd_seq_event_input(echo, &event) < 0 || !event || event->type != SND_SEQ_EVENT_NOTEON)
        ASSERT_GT(::poll(fds.data(), nfds_t(fds.size()), 5000), 0) << "nothing reached the echo";
    snd_seq_ev_set_source(event, port);
    snd_seq_ev_set_subs(event);
    snd_seq_ev_set_direct(event);
    ASSERT_GE(snd_seq_event_output_direct(echo, event), 0);

    auto messages = host.eventsNamed("plugin:midi:midi-message", 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], json::parse(R"(["Lattiscope Test Echo:echo", [147, 60, 100]])"));
}

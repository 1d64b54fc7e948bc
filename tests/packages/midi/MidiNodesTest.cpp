/*
 * Exercises the MIDI nodes through the embedded host, whose MIDI service runs over a
 * MemoryMidiBackend instead of hardware ports. The fixture builds the backend with inputs Keys and
 * Pads and output Synth, hands it to the host, gives the package the host's bridge, and waits
 * until access is granted. Tests point nodes at ports through resource items. They then either
 * play bytes into the backend and read what Record nodes saw, or run send nodes and read the bytes
 * the backend was sent.
 */
#include "LogCapture.h"
#include "MemoryMidiBackend.h"
#include "PackageHarness.h"
#include "apps/common/EmbeddedHost.h"
#include "core/graph/Project.h"
#include "packages/midi/midi.h"

#include <boost/json/parse.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

using Bytes = midi::Bytes;

// The MIDI nodes through the real host, whose MIDI service runs over ports in memory.
struct MidiNodesTest : PackageHarness {
    // Member order matters: the backend is built before the host, and the host before the package
    // that takes its bridge.
    std::shared_ptr<MemoryMidiBackend> backend = withPorts({{"Keys", "Pads"}, {"Synth"}});
    EmbeddedHost host{{.midiBackend = backend}};
    // The cast reaches MidiPackage's own members, such as access, accessState and the resource
    // types.
    MidiPackage& midi = static_cast<MidiPackage&>(use(createMidiPackage, {.host = &host.bridge()}));

    MidiNodesTest() {
        EXPECT_TRUE(
            waitFor([&] { return midi.accessState() == MidiPackage::AccessState::Granted; }));
    }

    // The first list names the inputs and the second names the outputs.
    static std::shared_ptr<MemoryMidiBackend> withPorts(midi::StateChange ports) {
        auto b = std::make_shared<MemoryMidiBackend>();
        b->setPorts(std::move(ports));
        return b;
    }

    // A resource item of the type that points at the port.
    int64_t portItem(const std::shared_ptr<ResourceType>& type, const QString& port) {
        ResourceItem& item = core.project().createResource(type, port);
        // The item is named after the port and its sourceId is set to it. resourceChanged is then
        // raised for the type, and the returned id is the value a node's input or output property
        // takes.
        item.sourceId = port;
        core.project().resourceChanged(*type);
        return item.id;
    }
    // An input node on the port whose outputs are recorded, in pin order, when it runs.
    Node* listenOn(const QString& schema, const QString& port, std::vector<QString> outputs) {
        Node* node = add(schema);
        node->setProperty("input", Value(portItem(midi.inputType(), port)));
        recordAfter(node, outputs);
        return node;
    }
    std::vector<int64_t> recorded() const {
        std::vector<int64_t> out;
        for (const Value& v : rec.seen)
            out.push_back(v.toInt());
        return out;
    }
    bool isOpen(const QString& input) {
        // A port missing from the listing gives a null pointer, which counts as not open.
        MidiPortPtr port = midi.access()->input(input);
        return port && port->connection() == MidiPort::Connection::Open;
    }
    // Plays messages into the port once its input is open, and waits for the runs they start.
    void play(const std::string& port, const std::vector<Bytes>& messages, size_t expectSeen) {
        ASSERT_TRUE(waitFor([&] { return isOpen(QString::fromStdString(port)); }));
        for (const auto& message : messages)
            backend->play(port, message);
        // expectSeen counts recorded values, not runs. The second wait makes sure every run has
        // finished before the test reads rec.seen.
        EXPECT_TRUE(waitFor([&] { return rec.seen.size() >= expectSeen; })) << rec.seen.size();
        EXPECT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    }
};

QStringList names(const std::vector<MidiPortPtr>& ports) {
    QStringList out;
    for (const auto& p : ports)
        out << p->name();
    return out;
}

QStringList options(const ResourceType& type) {
    QStringList out;
    for (const auto& source : type.sources())
        out << source.display;
    return out;
}

} // namespace

TEST_F(MidiNodesTest, PortsComingAndGoingReachTheAccessObjectAndTheResources) {
    MidiAccess& access = *midi.access();
    EXPECT_EQ(names(access.inputs()), QStringList({"Keys", "Pads"}));
    EXPECT_EQ(names(access.outputs()), QStringList({"Synth"}));
    EXPECT_EQ(options(*midi.inputType()), QStringList({"Keys", "Pads"}));

    MidiPortPtr pads = access.input("Pads");
    backend->setPorts({{"Keys", "Drums"}, {}});
    ASSERT_TRUE(waitFor([&] { return access.input("Drums") != nullptr; }));
    EXPECT_EQ(names(access.inputs()), QStringList({"Keys", "Drums"}));
    EXPECT_EQ(options(*midi.outputType()), QStringList());
    // The held Pads pointer outlives the listing change: the object remains, marked Disconnected,
    // while looking it up by name returns null.
    EXPECT_EQ(pads->state(), MidiPort::State::Disconnected);
    EXPECT_EQ(access.input("Pads"), nullptr);
}

// The host lists the ports every second: only a change is news, and a listing of another
// shape changes nothing.
TEST_F(MidiNodesTest, RepeatedOrMalformedListingsChangeNothing) {
    MidiAccess& access = *midi.access();
    int changes = 0;
    Subscription counting = access.stateChanged().connect([&] { ++changes; });
    // This listing equals the current ports, so it raises no change. Each of the three malformed
    // listings below is logged and ignored.
    access.applyListing(
        boost::json::parse(R"({"inputs": ["Keys", "Pads"], "outputs": ["Synth"]})"));
    LogCapture log;
    for (const char* listing : {R"({"inputs": "Keys", "outputs": []})", R"({"inputs": [1]})", "[]"})
        access.applyListing(boost::json::parse(listing));
    EXPECT_EQ(log.matching("Ignored a MIDI port listing").size(), 3);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(names(access.inputs()), QStringList({"Keys", "Pads"}));
}

TEST_F(MidiNodesTest, MessagesReachEveryNodeOfTheirKindOnTheirPort) {
    listenOn("Note On", "Keys", {"channel", "note", "velocity"});
    listenOn("Note On", "Keys", {"note"});
    listenOn("Note Off", "Keys", {"note"});
    listenOn("Note On", "Pads", {"note"});
    // The velocity-0 note on starts both Note On nodes of Keys and no Note Off.
    play("Keys", {{0x92, 64, 0}}, 4);
    std::vector<int64_t> seen = recorded();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 2, 64, 64}));
}

TEST_F(MidiNodesTest, PitchBendAndProgramChangeDecodeAsDocumented) {
    listenOn("Pitch Bend", "Keys", {"channel", "delta"});
    listenOn("Program Change", "Pads", {"channel", "program", "data"});
    play("Keys", {{0xE3, 0x00, 0x40}}, 2);
    EXPECT_EQ(recorded(), (std::vector<int64_t>{3, 8192}));
    rec.seen.clear();
    // Only the two-byte message is a program change: channel 5, program 9, data 0.
    play("Pads", {{0xC5, 9, 0}, {0xC5, 9}}, 3); // the three-byte one is ignored
    EXPECT_EQ(recorded(), (std::vector<int64_t>{5, 9, 0}));
}

TEST_F(MidiNodesTest, SendNodesOpenTheirPortAndSendInOrder) {
    int64_t synth = portItem(midi.outputType(), "Synth");
    Node* bend = add("Send Pitch Bend");
    bend->setProperty("output", Value(synth));
    set(bend, "channel", int64_t(3));
    set(bend, "delta", int64_t(8192));
    Node* on = add("Send Note On");
    on->setProperty("output", Value(synth));
    set(on, "note", int64_t(60));
    set(on, "velocity", int64_t(90));
    Node* off = add("Send Note Off");
    off->setProperty("output", Value(synth));
    set(off, "note", int64_t(60));
    // One run sends all three messages in order. Unset inputs read as 0, so Send Note On goes out
    // on channel 0 and Send Note Off with velocity 0.
    outputAfter({bend, on, off});
    ASSERT_TRUE(waitFor([&] { return backend->sent().size() == 3; }));
    std::vector<std::pair<std::string, Bytes>> expected = {
        {"Synth", {0xE3, 0x00, 0x40}}, {"Synth", {0x90, 60, 90}}, {"Synth", {0x80, 60, 0}}};
    EXPECT_EQ(backend->sent(), expected);
    // Sending also leaves the Synth output open.
    EXPECT_TRUE(waitFor([&] {
        return midi.access()->output("Synth")->connection() == MidiPort::Connection::Open;
    }));
}

TEST_F(MidiNodesTest, ASendWithoutAPortOrOutOfRangeFailsAndSendsNothing) {
    auto fails = [&](Node* node, const QString& message) {
        LogCapture log;
        // The Record after the failing node never runs, so the output read after it is absent.
        EXPECT_TRUE(outputAfter({node, recordOf(int64_t(1))}).isAbsent()); // the chain ends
        EXPECT_EQ(log.matching(message).size(), 1) << log.all().toStdString();
    };
    fails(add("Send Note On"), "No output available!");
    Node* wide = add("Send Note On");
    wide->setProperty("output", Value(portItem(midi.outputType(), "Synth")));
    set(wide, "channel", int64_t(16));
    fails(wide, "Channel must be from 0 to 15, not 16");
    EXPECT_TRUE(backend->sent().empty());
}

// A node whose port is unplugged hears nothing more; a port object that went away only turns
// pending when opened.
TEST_F(MidiNodesTest, AnUnpluggedPortDeliversNothing) {
    listenOn("Note On", "Pads", {"note"});
    listenOn("Note On", "Keys", {"note"});
    ASSERT_TRUE(waitFor([&] { return isOpen("Pads") && isOpen("Keys"); }));
    MidiPortPtr pads = midi.access()->input("Pads");
    backend->setPorts({{"Keys"}, {"Synth"}});
    ASSERT_TRUE(waitFor([&] { return pads->state() == MidiPort::State::Disconnected; }));
    // Pads is no longer listed, so this message must not reach its node. The Keys message played
    // next serves as the marker that it had its chance to arrive.
    backend->play("Pads", {0x90, 60, 100});
    play("Keys", {{0x90, 61, 100}}, 1); // arrives after the one played into Pads
    EXPECT_EQ(recorded(), std::vector<int64_t>{61});

    MidiPortPtr synth = midi.access()->output("Synth");
    backend->setPorts({{"Keys"}, {}});
    ASSERT_TRUE(waitFor([&] { return synth->state() == MidiPort::State::Disconnected; }));
    bool opened = false;
    // The coroutine takes synth by value and opened by reference, and opened is still alive
    // because it is checked right after the call.
    spawnDetached([](MidiPortPtr p, bool& done) -> Task<void> {
        co_await p->open();
        done = true;
    }(synth, opened));
    EXPECT_TRUE(opened); // at once: the host is not asked
    EXPECT_EQ(synth->connection(), MidiPort::Connection::Pending);
    EXPECT_EQ(backend->openConnections(), 1); // Keys: the unplugged Pads was let go
}

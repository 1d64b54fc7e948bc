// Feeds arbitrary bytes to the Engine.IO and Socket.IO readers as one WebSocket text message,
// read as the Streamlabs client reads it: the Engine.IO packet, then an open packet's
// handshake or a message's Socket.IO packet. No message may crash them; a handshake that was
// read has bounded, positive times, and an event that was read has a name.

#include "FuzzHarness.h"
#include "packages/streamlabs/SocketIoClient.h"

#include <QString>
#include <chrono>

using namespace lattiscope;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::inputText(data, size);
    auto packet = socketio::readEnginePacket(QString::fromUtf8(input.data(), qsizetype(size)));
    if (!packet) return 0;
    if (auto handshake = socketio::readHandshake(packet->payload)) {
        for (auto time : {handshake->pingInterval, handshake->pingTimeout})
            if (time < 1s || time > 10min)
                fuzzing::fail("a handshake time is out of bounds", input);
    }
    if (auto message = socketio::readSocketPacket(packet->payload))
        if (message->type == '2' && message->eventName.isNull())
            fuzzing::fail("an event was read without a name", input);
    return 0;
}

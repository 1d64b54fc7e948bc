/*
 * Imitates the GoXLR daemon's WebSocket for tests. Each text frame goes to receive, which checks
 * for a numeric id, records the request's data under mutex_, and replies with an object echoing
 * that id. The reply is the status for GetStatus, Ok or an Error for a command, and an
 * unknown-variant Error for anything else. The status and the plugged-in mixer both come from the
 * one kStatus document, and patches go to every client with the id reserved for them.
 */
#include "FakeGoXlrDaemon.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <optional>

namespace lattiscope::testing {

namespace json = boost::json;
using Reply = TestWebSocketServer::Reply;

namespace {

// The daemon's status with the parts the client reads, and some it does not.
const char* kStatus = R"({"config": {"daemon_version": "1.0.0"}, "mixers": {"S210700000AAA": {
    "hardware": {"serial_number": "S210700000AAA", "device_type": "Full"},
    "fader_status": {"A": {"channel": "Mic", "mute_type": "All", "scribble": null,
                           "mute_state": "Unmuted"}},
    "levels": {"submix_supported": false, "volumes": {"Mic": 200, "Music": 128}},
    "button_down": {"Bleep": false}, "profile_name": "Default"}}, "files": {}})";

// The daemon's refusal of an effect amount above 100 %, or nothing.
std::optional<std::string> amountRefusal(const json::value& command) {
    // Only a command object with exactly one key is checked. {"SetReverbAmount": 150} is refused,
    // while an amount of exactly 100 or an object with a second key passes.
    const json::object* object = command.if_object();
    if (!object || object->size() != 1) return std::nullopt;
    const auto& [name, amount] = *object->begin();
    if ((name == "SetReverbAmount" || name == "SetEchoAmount") && amount.is_number() &&
        amount.to_number<double>() > 100)
        return "Value must be a percentage";
    return std::nullopt;
}

// Every reply echoes the request's id as given, so the client can pair it with its request.
std::string answer(const json::value& id, json::value data) {
    return json::serialize(json::object{{"id", id}, {"data", std::move(data)}});
}

} // namespace

// The server gets only a text handler, so a new connection is sent nothing until it asks.
FakeGoXlrDaemon::FakeGoXlrDaemon(StatusAnswer status)
    : status_(status),
      server_(TestWebSocketServer::Options{
          [this](int, const std::string& text) { return receive(text); }, nullptr, {}, 0}) {}

std::vector<json::value> FakeGoXlrDaemon::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeGoXlrDaemon::plugInMixer() {
    // The added mixer is the one from kStatus, so afterwards the client holds what GetStatus
    // returns with the mixer present.
    json::value mixer = json::parse(kStatus).at("mixers").at(kSerial);
    sendPatch(json::serialize(json::array{json::object{
        {"op", "add"}, {"path", std::string("/mixers/") + kSerial}, {"value", mixer}}}));
}

void FakeGoXlrDaemon::sendPatch(const std::string& operationsJson) {
    // The id is written into the text directly as the largest unsigned 64-bit value.
    server_.sendToAll(R"({"id": 18446744073709551615, "data": {"Patch": )" + operationsJson + "}}");
}

Reply FakeGoXlrDaemon::receive(const std::string& text) {
    json::error_code error;
    json::value request = json::parse(text, error);
    const json::object* object = request.if_object();
    const json::value* id = object ? object->if_contains("id") : nullptr;
    // A frame that is not JSON, or lacks a numeric id, closes the connection with 1007.
    if (error || !id || !id->is_number()) return {{}, 1007, "Missing or invalid Request ID"};
    // A request without data is recorded as JSON null.
    json::value data = object->contains("data") ? object->at("data") : json::value();
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(data);
    }
    // GetStatus is answered even while commands are not. Withheld leaves it unanswered, and
    // NoMixer empties the mixers.
    if (data.is_string() && data.get_string() == "GetStatus") {
        if (status_ == StatusAnswer::Withheld) return {};
        json::value status = json::parse(kStatus);
        if (status_ == StatusAnswer::NoMixer) status.at("mixers") = json::object();
        return {{answer(*id, json::object{{"Status", std::move(status)}})}};
    }
    const json::value* command =
        data.is_object() ? data.get_object().if_contains("Command") : nullptr;
    // Commands take the form [serial, command]. They are recorded before answering_ is checked, so
    // requests() lists them even while they go unanswered.
    if (command && command->is_array() && command->get_array().size() == 2) {
        if (!answering_) return {};
        const json::value& serial = command->get_array()[0];
        // The amount check comes before the serial check, so an amount over 100 is refused for any
        // serial.
        if (auto refusal = amountRefusal(command->get_array()[1]))
            return {{answer(*id, json::object{{"Error", *refusal}})}};
        if (serial.is_string() && serial.get_string() == kSerial) return {{answer(*id, "Ok")}};
        return {{answer(*id, json::object{{"Error", "invalid type: expected a serial"}})}};
    }
    return {{answer(*id, json::object{{"Error", "unknown variant"}})}};
}

} // namespace lattiscope::testing

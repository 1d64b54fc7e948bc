#include "host/HttpFetch.h"

#include "bridge/BridgeNames.h"
#include "host/FetchRequest.h"
#include "host/FetchTables.h"
#include "host/HostServer.h"
#include "host/ReasonPhrase.h"
#include "host/TextCodecs.h"
#include "host/TransferThread.h"
#include "host/Utf8.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope::host {

namespace json = boost::json;

namespace {

struct FetchState {
    FetchTables tables;
    TransferThread transfers;
};

// Stops the transfer thread when its owner lets go, while the commands may still hold the
// state.
struct FetchHandle {
    explicit FetchHandle(std::shared_ptr<FetchState> s) : state(std::move(s)) {}
    FetchHandle(const FetchHandle&) = delete;
    FetchHandle& operator=(const FetchHandle&) = delete;
    ~FetchHandle() { state->transfers.stop(); }

    std::shared_ptr<FetchState> state;
};

constexpr const char* kCanceled = "Request canceled";
// Bodies up to this size come back in fetch_exchange's answer; larger ones are read in chunks
// of kChunkSize, so no message on the bridge grows with the body.
constexpr size_t kInlineBodyLimit = 64 * 1024;
constexpr size_t kChunkSize = 1024 * 1024;

Failure invalidId(uint32_t rid) {
    return {json::string("invalid request id: " + std::to_string(rid))};
}

uint32_t requestId(const json::object& args) {
    return args.at("rid").to_number<uint32_t>();
}

// What "fetch" and "fetch_exchange" take: the request, with its body in the given form.
std::vector<ArgSpec> requestArguments(ArgSpec body) {
    return {{"method", ArgKind::String},
            {"url", ArgKind::String},
            {"headers", ArgKind::StringPairs},
            std::move(body),
            {"connectTimeout", ArgKind::U32, true},
            {"maxRedirections", ArgKind::U32, true}};
}

// The head of a response as fetch_send answers it: status, reason, headers and final URL.
Answer headOf(const Response& response) {
    json::array headers;
    for (auto& [name, value] : response.headers) {
        if (!isUtf8(name)) return Failure{json::string("a response header name is not UTF-8")};
        if (!isUtf8(value))
            return Failure{json::string("the value of response header " + name + " is not UTF-8")};
        headers.push_back(json::array{json::string(name), json::string(value)});
    }
    return json::object{{"status", response.status},
                        {"statusText", reasonPhrase(response.status)},
                        {"headers", std::move(headers)},
                        {"url", response.url}};
}

// Sends a stored request, or answers it at once when it needs no network. `done` runs on the
// transfer thread (or right here), and the answer goes to the interface from there without a
// turn through the runtime.
void perform(FetchState& state, StoredRequest request, TransferThread::Completion done) {
    if (std::holds_alternative<Canceled>(request)) return done({kCanceled, {}});
    if (auto* ready = std::get_if<Response>(&request)) return done({{}, std::move(*ready)});
    state.transfers.start(std::move(std::get<NetworkRequest>(request)), std::move(done));
}

void settle(const Reply& reply, Answer answer) {
    if (answer.ok())
        reply.resolve(std::move(answer.value()));
    else
        reply.reject(std::move(answer.value()));
}

// A request body that came as a list of byte values.
std::optional<std::string> bytesOf(const json::value* data) {
    if (!data || data->is_null()) return std::nullopt;
    std::string bytes;
    bytes.reserve(data->get_array().size());
    for (const auto& byte : data->get_array())
        bytes.push_back(char(byte.to_number<uint8_t>()));
    return bytes;
}

// A request body that came as Base64; throws FetchError when it is not exact Base64.
std::optional<std::string> decodedBody(const json::value* body) {
    if (!body || body->is_null()) return std::nullopt;
    auto bytes = base64Decoded(body->get_string(), Base64Padding::Required);
    if (!bytes) throw FetchError("the request body is not valid Base64");
    return bytes;
}

// fetch_exchange's answer: the head, with the whole body as Base64 when it is small, else the
// id under which fetch_read_body_chunk hands it out.
Answer exchanged(FetchTables& tables, Response response) {
    Answer answer = headOf(response);
    if (!answer.ok()) return answer;
    json::object& record = answer.value().as_object();
    if (response.body.size() <= kInlineBodyLimit)
        record["body"] = base64Encoded(response.body);
    else
        record["rid"] = tables.keepBody(std::move(response.body));
    return answer;
}

} // namespace

std::shared_ptr<void> registerHttpFetch(HostServer& server) {
    auto state = std::make_shared<FetchState>();

    server.addCommand(bridge::kFetch, requestArguments({"data", ArgKind::Bytes, true}),
                      [state](json::object args) -> Answering {
                          try {
                              co_return state->tables.add(
                                  prepareRequest(args, bytesOf(args.if_contains("data"))));
                          } catch (const FetchError& e) {
                              co_return Failure{json::string(e.what())};
                          }
                      });

    server.addCommand(bridge::kFetchSend, {{"rid", ArgKind::U32}},
                      [state](const json::object& args, Reply reply) {
                          uint32_t rid = requestId(args);
                          auto request = state->tables.takeRequest(rid);
                          if (!request) return reply.reject(invalidId(rid).error);
                          perform(*state, std::move(*request),
                                  [state, rid, reply](TransferThread::Outcome sent) {
                                      if (!sent.error.empty())
                                          return reply.reject(json::string(sent.error));
                                      Answer head = headOf(sent.response);
                                      if (head.ok())
                                          state->tables.putBody(rid, std::move(sent.response.body));
                                      settle(reply, std::move(head));
                                  });
                      });

    // The fast path: checks, sends and answers in one command, bodies as Base64. It only hands
    // the request to the transfer thread, so it starts at once on the caller's thread.
    server.addImmediateCommand(
        bridge::kFetchExchange, requestArguments({"body", ArgKind::String, true}),
        [state](const json::object& args, Reply reply) {
            StoredRequest request;
            try {
                request = prepareRequest(args, decodedBody(args.if_contains("body")));
            } catch (const FetchError& e) {
                return reply.reject(json::string(e.what()));
            }
            perform(*state, std::move(request), [state, reply](TransferThread::Outcome sent) {
                if (!sent.error.empty()) return reply.reject(json::string(sent.error));
                settle(reply, exchanged(state->tables, std::move(sent.response)));
            });
        });

    server.addCommand(
        bridge::kFetchReadBodyChunk, {{"rid", ArgKind::U32}},
        [state](json::object args) -> Answering {
            uint32_t rid = requestId(args);
            auto chunk = state->tables.takeChunk(rid, kChunkSize);
            if (!chunk) co_return invalidId(rid);
            co_return json::object{{"data", base64Encoded(chunk->bytes)}, {"last", chunk->last}};
        });

    server.addCommand(bridge::kFetchReadBody, {{"rid", ArgKind::U32}},
                      [state](json::object args) -> Answering {
                          uint32_t rid = requestId(args);
                          auto body = state->tables.takeBody(rid);
                          if (!body) co_return invalidId(rid);
                          json::array bytes;
                          bytes.reserve(body->size());
                          for (char c : *body)
                              bytes.push_back(static_cast<unsigned char>(c));
                          co_return bytes;
                      });

    server.addCommand(bridge::kFetchCancel, {{"rid", ArgKind::U32}},
                      [state](json::object args) -> Answering {
                          uint32_t rid = requestId(args);
                          if (!state->tables.cancel(rid)) co_return invalidId(rid);
                          co_return nullptr;
                      });

    return std::make_shared<FetchHandle>(state);
}

} // namespace lattiscope::host

#include "host/HttpFetch.h"

#include "host/FetchRequest.h"
#include "host/FetchTables.h"
#include "host/HostServer.h"
#include "host/ReasonPhrase.h"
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

Failure invalidId(uint32_t rid) {
    return {json::string("invalid request id: " + std::to_string(rid))};
}

uint32_t requestId(const json::object& args) {
    return args.at("rid").to_number<uint32_t>();
}

// Keeps the body for fetch_read_body and answers with the rest.
Answer answer(FetchTables& tables, uint32_t rid, Response response) {
    json::array headers;
    for (auto& [name, value] : response.headers) {
        if (!isUtf8(name)) return Failure{json::string("a response header name is not UTF-8")};
        if (!isUtf8(value))
            return Failure{json::string("the value of response header " + name + " is not UTF-8")};
        headers.push_back(json::array{json::string(name), json::string(value)});
    }
    json::object result{{"status", response.status},
                        {"statusText", reasonPhrase(response.status)},
                        {"headers", std::move(headers)},
                        {"url", response.url}};
    tables.putBody(rid, std::move(response.body));
    return result;
}

} // namespace

std::shared_ptr<void> registerHttpFetch(HostServer& server) {
    auto state = std::make_shared<FetchState>();

    server.addCommand("fetch",
                      {{"method", ArgKind::String},
                       {"url", ArgKind::String},
                       {"headers", ArgKind::StringPairs},
                       {"data", ArgKind::Bytes, true},
                       {"connectTimeout", ArgKind::U32, true},
                       {"maxRedirections", ArgKind::U32, true}},
                      [state](json::object args) -> Answering {
                          try {
                              co_return state->tables.add(prepareRequest(args));
                          } catch (const FetchError& e) {
                              co_return Failure{json::string(e.what())};
                          }
                      });

    server.addCommand(
        "fetch_send", {{"rid", ArgKind::U32}}, [state](json::object args) -> Answering {
            uint32_t rid = requestId(args);
            auto request = state->tables.takeRequest(rid);
            if (!request) co_return invalidId(rid);
            if (std::holds_alternative<Canceled>(*request))
                co_return Failure{json::string("Request canceled")};
            if (auto* ready = std::get_if<Response>(&*request))
                co_return answer(state->tables, rid, std::move(*ready));
            auto sent =
                co_await state->transfers.send(std::move(std::get<NetworkRequest>(*request)));
            if (!sent.error.empty()) co_return Failure{json::string(sent.error)};
            co_return answer(state->tables, rid, std::move(sent.response));
        });

    server.addCommand("fetch_read_body", {{"rid", ArgKind::U32}},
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

    server.addCommand("fetch_cancel", {{"rid", ArgKind::U32}},
                      [state](json::object args) -> Answering {
                          uint32_t rid = requestId(args);
                          if (!state->tables.cancel(rid)) co_return invalidId(rid);
                          co_return nullptr;
                      });

    return std::make_shared<FetchHandle>(state);
}

} // namespace lattiscope::host

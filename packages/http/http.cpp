#include "packages/http/http.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/values/JsonWriter.h"

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

namespace lattiscope {

namespace {

struct RequestIO {
    DataInput* url;
    DataInput* body; // POST and PUT only
    DataOutput* response;
    DataOutput* status;
};

// The Body text is sent as a JSON string (quoted and escaped), as JSON.
QByteArray jsonStringBody(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return QByteArray::fromStdString(
        writeJson(boost::json::string(utf8.constData(), size_t(utf8.size()))));
}

void declareRequest(Package& p, const FetchFn& fetch, const char* method, const char* description,
                    bool withBody) {
    NodeSchema s;
    s.name = method;
    s.kind = SchemaKind::Exec;
    s.description = QString(description) +
                    " Any answer counts, whatever its status; the run fails only when the "
                    "address cannot be reached or is not a web address.";
    s.pinDescriptions = {{"url", "The web address"},
                         {"body", "Text sent as a JSON string"},
                         {"response", "The text of the answer"},
                         {"status", "The answer's HTTP status, such as 200 or 404"}};
    s.createIO = [withBody](IOContext& ctx) {
        auto& io = ctx.io();
        RequestIO pins{io.dataInput("url", stringType(), "URL"),
                       withBody ? io.dataInput("body", stringType(), "Body") : nullptr, nullptr,
                       nullptr};
        pins.response = io.dataOutput("response", stringType(), "Response");
        pins.status = io.dataOutput("status", intType(), "Status");
        return std::any(pins);
    };
    s.run = [fetch, method](RunArgs& args) -> Task<void> {
        const auto io = nodeIO<RequestIO>(args);
        if (!fetch) throw Error("HTTP requests are not available here");
        FetchRequest request;
        request.method = method;
        request.url = args.ctx.getInput(io.url).toStringValue();
        if (io.body) {
            request.body = jsonStringBody(args.ctx.getInput(io.body).toStringValue());
            request.headers.emplace_back("content-type", "application/json; charset=UTF-8");
        }
        // Any status is an answer; only a request that cannot be made fails the node.
        FetchResponse response = co_await fetch(std::move(request));
        args.ctx.setOutput(io.response, response.text());
        args.ctx.setOutput(io.status, int64_t(response.status));
    };
    p.createSchema(std::move(s));
}

} // namespace

std::unique_ptr<Package> createHttpPackage(const PackageEnvironment& environment) {
    auto p = std::make_unique<Package>("HTTP Requests");
    declareRequest(*p, environment.fetch, "GET", "Asks a web address for its content.", false);
    declareRequest(*p, environment.fetch, "POST", "Sends a text to a web address, as a new item.",
                   true);
    declareRequest(*p, environment.fetch, "PUT",
                   "Sends a text to a web address, in place of what is there.", true);
    declareRequest(*p, environment.fetch, "DELETE", "Asks a web address to remove what it holds.",
                   false);
    p->markActing([](const QString& name) { return name != "GET"; });
    return p;
}

} // namespace lattiscope

#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/HostBridge.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lattiscope {

// Lets the caller of a fetch abandon it before it starts; it is then never sent.
class AbortSignal {
public:
    void abort() {
        if (aborted_) return;
        aborted_ = true;
        fired_.emit();
    }
    bool aborted() const { return aborted_; }
    Signal<>& fired() { return fired_; }

private:
    bool aborted_ = false;
    Signal<> fired_;
};

using Headers = std::vector<std::pair<QString, QString>>;

struct FetchRequest {
    QString url;
    QString method = "GET";
    Headers headers = {};
    std::optional<QByteArray> body = {};
    std::optional<uint32_t> connectTimeoutMs = {};
    std::optional<uint32_t> maxRedirections = {};
    // How long the transfer may go without a byte moving before it fails (30 s when not
    // given): a link that went half-open after a network change fails instead of hanging.
    std::optional<uint32_t> stallTimeoutMs = {};
    std::shared_ptr<AbortSignal> signal = {};
};

struct FetchResponse {
    int status = 0;
    QString statusText;
    Headers headers; // lower-case names, in order, repeats kept
    QString url;     // after redirects
    QByteArray body;

    QString text() const { return QString::fromUtf8(body); }
};

// How packages make HTTP requests; a failure raises Error with the bridge's message.
using FetchFn = std::function<Task<FetchResponse>(FetchRequest)>;

// A fetch through the host's HTTP commands: header names lower-cased and repeated names
// joined with ", " as a standard request does; an empty body is no body. One crossing of the
// bridge per request (bodies go as Base64); only a body over 64 KiB takes more, one per MiB.
Task<FetchResponse> fetchThroughHost(HostBridge& host, FetchRequest request);

} // namespace lattiscope

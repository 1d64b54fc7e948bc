#pragma once

#include "core/engine/Task.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace lattiscope {

enum class StreamStep { Continue, Stop };

// Calls OpenAI's REST API with a key: a request that fails is sent again up to twice as
// OpenAI's rule says (see OpenAiRetry.h), and each request has a time limit. Failures carry
// OpenAI's own message, except that a refused key says only "OpenAI rejected the API key":
// the key itself never appears in an error or in the log.
//
// The host's fetch hands over a body only once it is complete, so streamed answers are read
// here with Qt Network as their bytes arrive.
class OpenAiClient {
public:
    struct Options {
        QString baseUrl; // "https://api.openai.com/v1"
        std::chrono::milliseconds timeout{600000};
        int maxRetries = 2;
        // Waits between attempts (a timer on the loop unless a test brings its own).
        std::function<Task<void>(std::chrono::milliseconds)> wait;
        // A number in [0, 1) shortening the default waits.
        std::function<double()> jitter;
    };

    explicit OpenAiClient(Options options);
    ~OpenAiClient();
    OpenAiClient(const OpenAiClient&) = delete;
    OpenAiClient& operator=(const OpenAiClient&) = delete;

    // POSTs the JSON to the path ("/images/generations") and returns the answer's body.
    Task<QByteArray> post(QString key, QString path, QByteArray json);
    // POSTs the JSON and hands on each server-sent event's data as it arrives, until the
    // stream says "[DONE]" or the handler says Stop. Retried only until the stream begins;
    // a stream that ends before "[DONE]" fails.
    Task<void> stream(QString key, QString path, QByteArray json,
                      std::function<StreamStep(QByteArrayView data)> onData);

private:
    class Exchange;
    // Sends the request, again when it should be retried, until an answer with a 2xx status
    // begins; fails with why otherwise.
    Task<std::unique_ptr<Exchange>> begin(QString key, QString path, QByteArray json);

    Options options_;
    QNetworkAccessManager network_;
};

} // namespace lattiscope

/*
 * Sends requests to OpenAI with Qt Network and turns each answer into a body, a series of
 * server-sent events, or an Error. begin() posts the request and makes one Exchange per attempt,
 * then waits in coroutine style until the headers arrive. A 2xx status hands the live Exchange to
 * post() or stream(). Any other outcome is read whole, turned into a message, and then retried or
 * thrown as shouldRetry and retryDelay decide. post() waits for the end and returns the body;
 * stream() feeds bytes into an SseReader as they come. Every wait goes through
 * Exchange::changed(), which the reply's signals and the deadline timer wake.
 */
#include "packages/openai/OpenAiClient.h"

#include "core/engine/Completion.h"
#include "core/engine/ExecutionContext.h"
#include "core/values/Error.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/openai/OpenAiRetry.h"
#include "packages/openai/SseReader.h"

#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcOpenAi() {
    return packageLog("openai");
}

// OpenAI's message from an error body, or a plain one naming the status.
QString errorMessage(int status, const QByteArray& body) {
    // A parse failure is reported through the error code instead of being thrown. A body that is
    // not JSON, such as a plain text page, therefore falls through to the message naming the
    // status. For example, a 503 with such a body gives "OpenAI answered with status 503".
    json::error_code error;
    json::value parsed =
        json::parse(std::string_view(body.constData(), size_t(body.size())), error);
    // Each step gives null when the shape differs. OpenAI's own text is returned only for a body
    // like {"error": {"message": "..."}} whose message is a non-empty string.
    const json::object* object = error ? nullptr : parsed.if_object();
    const json::value* details = object ? object->if_contains("error") : nullptr;
    const json::value* message =
        details && details->is_object() ? details->get_object().if_contains("message") : nullptr;
    if (message && message->is_string() && !message->get_string().empty())
        return QString::fromUtf8(message->get_string().data(),
                                 qsizetype(message->get_string().size()));
    return QString("OpenAI answered with status %1").arg(status);
}

QString withoutKey(QString text, const QString& key) {
    // Every occurrence of the key in the text becomes "***", and an empty key leaves the text as
    // it is.
    if (!key.isEmpty()) text.replace(key, "***");
    return text;
}

} // namespace

// One attempt in flight: wakes the coroutine waiting on it when bytes come or the reply ends,
// and aborts the reply when its time is up.
class OpenAiClient::Exchange {
public:
    // The reply is the context of each connection, so these handlers stop once the reply is gone.
    // When the deadline fires, abort() ends the reply with an error. timedOut_ then lets
    // connectionFailure name the time limit instead of the reply's own error string.
    Exchange(QNetworkReply* reply, std::chrono::milliseconds timeout) : reply_(reply) {
        auto wake = [this] { notify(); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, wake);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, wake);
        QObject::connect(reply, &QNetworkReply::finished, reply, wake);
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, reply, [this] {
            timedOut_ = true;
            reply_->abort();
        });
        deadline_.start(timeout);
    }
    ~Exchange() {
        // Disconnecting comes first, so the finished signal caused by the abort cannot reach
        // notify() on an Exchange that is being destroyed. The reply is then freed later by the
        // event loop.
        reply_->disconnect();
        reply_->abort();
        reply_->deleteLater();
    }

    // Completes once something happened on the reply since the last wait.
    Task<void> changed() {
        // A signal that came while nobody waited is remembered in signalled_, so this returns at
        // once instead of missing it, and the flag is consumed. Otherwise a fresh Completion is
        // stored for notify() to complete.
        if (std::exchange(signalled_, false)) co_return;
        auto next = std::make_shared<Completion<bool>>();
        next_ = next;
        co_await Completion<bool>::wait(std::move(next));
        // This drops the flag set by the notify() that woke this wait, and by any signal since
        // then. Every caller loops and re-checks the reply's state itself, so nothing is lost.
        signalled_ = false;
    }
    bool finished() const { return reply_->isFinished(); }
    bool headersIn() const {
        // The status attribute becomes valid once the response headers are in. That lets begin()
        // judge an attempt without waiting for its body.
        return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    AttemptOutcome outcome() const {
        AttemptOutcome outcome;
        QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) outcome.status = status.toInt();
        // The lookup holds the raw reply pointer, so the outcome can only be used while this
        // Exchange lives. begin() reads it before resetting the exchange.
        outcome.header = [reply = reply_](const char* name) { return reply->rawHeader(name); };
        return outcome;
    }
    // readAll() removes what it returns, so each call yields only the bytes not taken before.
    QByteArray take() { return reply_->readAll(); }
    // Why the answer did not come, or did not come whole.
    QString connectionFailure(std::chrono::milliseconds timeout,
                              const QString& why = "Could not reach OpenAI: ") const {
        // For example, a timeout of 600000 ms reads "OpenAI did not answer within 600 seconds".
        if (timedOut_)
            return QString("OpenAI did not answer within %1 seconds")
                .arg(double(timeout.count()) / 1000);
        return why + reply_->errorString();
    }
    bool failed() const { return reply_->error() != QNetworkReply::NoError; }

private:
    void notify() {
        signalled_ = true;
        // Resumed on the loop's next turn, outside the reply's signal.
        if (auto next = std::exchange(next_, {})) next->complete(true, Resume::OnNextTurn);
    }

    QNetworkReply* reply_;
    QTimer deadline_;
    std::shared_ptr<Completion<bool>> next_; // what the waiting coroutine waits on
    bool signalled_ = false;
    bool timedOut_ = false;
};

OpenAiClient::OpenAiClient(Options options) : options_(std::move(options)) {
    // Filling the defaults here lets begin() call wait and jitter without checking them.
    if (!options_.wait)
        options_.wait = [](std::chrono::milliseconds delay) { return delayMs(delay.count()); };
    if (!options_.jitter)
        options_.jitter = [] { return QRandomGenerator::global()->generateDouble(); };
}

OpenAiClient::~OpenAiClient() = default;

Task<std::unique_ptr<OpenAiClient::Exchange>> OpenAiClient::begin(QString key, QString path,
                                                                  QByteArray json) {
    QNetworkRequest request(QUrl(options_.baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    // The API does not redirect; a redirect followed could carry the key to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // retries counts the failed attempts so far. With maxRetries 2, at most three attempts are
    // made before the last failure is thrown.
    for (int retries = 0;; ++retries) {
        auto exchange = std::make_unique<Exchange>(network_.post(request, json), options_.timeout);
        // This waits only for the headers, or for an end without any, as after a failed connection
        // or the deadline's abort. Not waiting for the body lets a streamed answer be handed on
        // while it still arrives.
        while (!exchange->headersIn() && !exchange->finished())
            co_await exchange->changed();
        AttemptOutcome outcome = exchange->outcome();
        // The exchange is returned with its body unread and its deadline still running. The whole
        // answer, streamed or not, must therefore end within the one timeout.
        if (outcome.status && *outcome.status / 100 == 2) co_return exchange;
        // A failed answer is read to its end, so the error body is complete before it is parsed.
        while (!exchange->finished())
            co_await exchange->changed();
        QString failure;
        if (!outcome.status)
            failure = exchange->connectionFailure(options_.timeout);
        else if (*outcome.status == 401)
            failure = "OpenAI rejected the API key";
        else
            failure = withoutKey(errorMessage(*outcome.status, exchange->take()), key);
        // For example, with retries 0, no wait header and a jitter of 0.5, the delay is 0.5 s ×
        // 0.875 = 437 ms.
        if (retries >= options_.maxRetries || !shouldRetry(outcome)) throw Error(failure);
        auto delay = retryDelay(outcome, retries, options_.jitter());
        qCInfo(lcOpenAi()).noquote()
            << "OpenAI request failed (" + failure + "), trying again in" << delay.count() << "ms";
        // Releasing the failed exchange aborts its reply and schedules it for deletion instead of
        // keeping it through the delay.
        exchange.reset();
        co_await options_.wait(delay);
    }
}

Task<QByteArray> OpenAiClient::post(QString key, QString path, QByteArray json) {
    std::unique_ptr<Exchange> exchange = co_await begin(key, std::move(path), std::move(json));
    while (!exchange->finished())
        co_await exchange->changed();
    // A 2xx answer whose body was cut off or ran out of time throws instead of returning partial
    // bytes.
    if (exchange->failed()) throw Error(exchange->connectionFailure(options_.timeout));
    co_return exchange->take();
}

Task<void> OpenAiClient::stream(QString key, QString path, QByteArray json,
                                std::function<StreamStep(QByteArrayView data)> onData) {
    std::unique_ptr<Exchange> exchange = co_await begin(key, std::move(path), std::move(json));
    SseReader reader;
    for (;;) {
        bool ended = exchange->finished(); // read after this still gets every byte
        // Once the handler says Stop, later events in the same piece are not handed on, though the
        // reader still parses them.
        bool stopped = false;
        reader.feed(exchange->take(), [&](QByteArrayView, QByteArrayView data) {
            if (!stopped) stopped = onData(data) == StreamStep::Stop;
        });
        // After Stop or "[DONE]", the exchange's destructor aborts whatever is left of the reply.
        if (stopped || reader.finished()) co_return;
        if (ended) break;
        co_await exchange->changed();
    }
    // A connection cut in the middle of a chunk is an error, one cut between chunks may not be.
    const QString cutShort = "The answer from OpenAI ended before it was complete";
    // Reaching here means the reply ended and all its bytes were fed without "[DONE]". A network
    // failure or timeout adds its reason; a clean end throws the bare message.
    if (exchange->failed())
        throw Error(exchange->connectionFailure(options_.timeout, cutShort + ": "));
    throw Error(cutShort);
}

} // namespace lattiscope

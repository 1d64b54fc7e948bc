#pragma once

#include "core/Signal.h"
#include "core/Task.h"
#include "core/WaitingAnswers.h"
#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/SocketWatch.h"
#include "packages/obs/ObsMessage.h"

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QWebSocket>
#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

// The event groups a session subscribes to in Identify. The high-volume events are not part
// of any group: each comes only with its own bit.
namespace obsEvents {
constexpr uint32_t General = 1u << 0;
constexpr uint32_t Config = 1u << 1;
constexpr uint32_t Scenes = 1u << 2;
constexpr uint32_t Inputs = 1u << 3;
constexpr uint32_t Transitions = 1u << 4;
constexpr uint32_t Filters = 1u << 5;
constexpr uint32_t Outputs = 1u << 6;
constexpr uint32_t SceneItems = 1u << 7;
constexpr uint32_t MediaInputs = 1u << 8;
constexpr uint32_t Vendors = 1u << 9;
constexpr uint32_t Ui = 1u << 10;
constexpr uint32_t All = (1u << 11) - 1;
constexpr uint32_t InputVolumeMeters = 1u << 16;
constexpr uint32_t InputActiveStateChanged = 1u << 17;
constexpr uint32_t InputShowStateChanged = 1u << 18;
constexpr uint32_t SceneItemTransformChanged = 1u << 19;
} // namespace obsEvents

// Close codes OBS ends a session with.
namespace obsClose {
constexpr int AuthenticationFailed = 4009;
constexpr int SessionInvalidated = 4011; // the user kicked the session: do not come back
} // namespace obsClose

struct ObsRequest {
    QString requestType;
    boost::json::object data;
};

enum class HaltOnFailure { No, Yes };

// How a session ended: OBS's close code and reason, or the socket's error text when the
// connection never opened (code 0 then).
struct ObsClosed {
    int code = 0;
    QString reason;
};

// The answer to a Hello's challenge: base64(sha256(base64(sha256(password + salt)) +
// challenge)), salt and challenge taken as text.
QString obsAuthentication(const QString& password, const QString& salt, const QString& challenge);
// "ResourceNotFound" for 600 …; empty for codes the protocol does not define.
QString obsStatusName(int64_t code);

// One session with an OBS WebSocket 5 server in its JSON encoding: opens the socket, answers
// Hello with Identify (authenticating when asked), sends requests and batches that are
// matched to their answers by id, and hands events to their listeners. Malformed frames from
// the server are logged and dropped. A session that is not identified within the handshake
// bound, or whose server stops answering, is dropped; a request not answered within the
// request bound fails, and every waiting request fails at once when the session ends.
//
// Destroy it with deleteLater(): it may be inside its own socket's signal.
class ObsClient : public QObject {
public:
    struct Options {
        QUrl url;
        std::optional<QString> password;
        uint32_t eventSubscriptions = obsEvents::All;
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::Obs);
        ScheduleFn schedule = timerSchedule();
        ConnectionStatus* status = nullptr; // told of every message heard
    };

    explicit ObsClient(Options options);
    ~ObsClient() override;

    void open();
    // Ends the session; `closed` follows, and waiting requests fail.
    void close();
    bool isIdentified() const { return phase_ == Phase::Identified; }
    bool isClosed() const { return phase_ == Phase::Closed; }

    // Identified: requests may be sent and events come.
    Signal<>& identified() { return identified_; }
    // Sent once, whether the session ended or never began.
    Signal<const ObsClosed&>& closed() { return closed_; }
    // Each event of that type, with its data (empty when it has none).
    Subscription onEvent(const QString& eventType,
                         std::function<void(const boost::json::object&)> listener);

    // Sends one request and waits for its answer, whatever the status. Fails when the
    // session is not identified or ends first.
    Task<ObsResponse> request(QString requestType, boost::json::object data = {});
    // Sends requests as one batch, run in order; one answer per request OBS ran.
    Task<std::vector<ObsResponse>> batch(std::vector<ObsRequest> requests, HaltOnFailure halt);
    size_t pendingRequests() const { return waiting_.size(); }

private:
    enum class Phase { Idle, AwaitingHello, Identifying, Identified, Closed };
    using Answer = Completion<boost::json::object>;

    std::shared_ptr<Answer> send(int op, boost::json::object d, const QString& what = {});
    void lost(const QString& why);
    void receive(const QString& text);
    void answerHello(const boost::json::object& hello);
    void deliverEvent(const boost::json::object& event);
    void deliverAnswer(const boost::json::object& answer);
    void finish();
    void failPending();

    Options options_;
    QWebSocket socket_;
    Phase phase_ = Phase::Idle;
    std::unique_ptr<SocketWatch> watch_;
    QString lostReason_; // why the session was dropped from this side
    uint64_t nextRequestId_ = 0;
    WaitingAnswers<boost::json::object> waiting_;
    QHash<QString, std::shared_ptr<Signal<const boost::json::object&>>> events_;
    Signal<> identified_;
    Signal<const ObsClosed&> closed_;
};

} // namespace lattiscope

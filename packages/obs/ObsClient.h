#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/WaitingAnswers.h"
#include "packages/kit/PeerSocket.h"
#include "packages/obs/ObsMessage.h"

#include <QHash>
#include <QObject>
#include <QUrl>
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

// The connection to an OBS WebSocket 5 server in its JSON encoding: opens the socket, answers
// each Hello with Identify (authenticating when asked), sends requests and batches that are
// matched to their answers by id, and hands events to their listeners. Malformed frames from
// the server are logged and dropped. A session that is not identified within the handshake
// bound, or whose server stops answering, is dropped; a request not answered within the
// request bound fails, and every waiting request fails at once when the session ends. Every
// ending but the user's and OBS's user kicking the session (4011) is followed by a new session
// with backoff; a wrong password too, since the user may set it in OBS meanwhile.
//
// Destroy it with deleteLater(): it may be inside its own socket's signal.
class ObsClient : public QObject {
public:
    struct Options {
        QUrl url;
        std::optional<QString> password;
        uint32_t eventSubscriptions = obsEvents::All;
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::Obs);
        ScheduleFn schedule = timerSchedule(); // the requests' time limits
        ScheduleFn backoff = timerSchedule();  // the waits between sessions
        // Why no session can be tried now (the password could not be read yet); none: ready.
        // An attempt it stops counts as failed and is tried again with backoff.
        std::function<std::optional<QString>()> beforeAttempt = {};
    };

    explicit ObsClient(Options options);
    ~ObsClient() override;

    // Opens a session unless one is open or opening; a wait for the next attempt ends.
    void open();
    // Ends the session and tries nothing more until `open`; `closed` follows, and waiting
    // requests fail.
    void close();
    // The password of the next sessions.
    void setPassword(std::optional<QString> password) { options_.password = std::move(password); }
    bool isIdentified() const { return phase_ == Phase::Identified; }
    ConnectionStatus& status() { return socket_.status(); }
    const ConnectionStatus& status() const { return socket_.status(); }

    // Identified: requests may be sent and events come. Told for each session.
    Signal<>& identified() { return identified_; }
    // Told once for each session that ended or never began.
    Signal<const ObsClosed&>& closed() { return closed_; }
    // Each event of that type, with its data (empty when it has none), from every session.
    Subscription onEvent(const QString& eventType,
                         std::function<void(const boost::json::object&)> listener);

    // Sends one request and waits for its answer, whatever the status. Fails when the
    // session is not identified or ends first.
    Task<ObsResponse> request(QString requestType, boost::json::object data = {});
    // Sends requests as one batch, run in order; one answer per request OBS ran.
    Task<std::vector<ObsResponse>> batch(std::vector<ObsRequest> requests, HaltOnFailure halt);
    size_t pendingRequests() const { return waiting_.size(); }

private:
    enum class Phase { Idle, AwaitingHello, Identifying, Identified };
    using Answer = Completion<boost::json::object>;

    PeerProtocol protocol();
    std::shared_ptr<Answer> send(int op, boost::json::object d, const QString& what = {});
    PeerEnd readClose(const PeerClose& close);
    void ended(const PeerEnd& end);
    void receive(const QString& text);
    void answerHello(const boost::json::object& hello);
    void deliverEvent(const boost::json::object& event);
    void deliverAnswer(const boost::json::object& answer);

    Options options_;
    PeerSocket socket_;
    Phase phase_ = Phase::Idle;
    std::optional<ObsClosed> peerClosed_; // how OBS closed the session that is ending
    uint64_t nextRequestId_ = 0;
    WaitingAnswers<boost::json::object> waiting_;
    QHash<QString, std::shared_ptr<Signal<const boost::json::object&>>> events_;
    Subscription opened_, received_, ended_;
    Signal<> identified_;
    Signal<const ObsClosed&> closed_;
};

} // namespace lattiscope

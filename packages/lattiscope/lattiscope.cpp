/*
 * Builds a package with two event nodes fed from outside the graph engine: run ends come through
 * RunEnds, and connection changes come from connectionChanges(). Each listener turns what it hears
 * into a record laid out in its event's field order. Emitting is deferred to the next event-loop
 * turn through a zero-delay timer tied to guard_, so the event is never raised inside the
 * notifying code.
 */
#include "packages/lattiscope/lattiscope.h"

#include "core/runs/RunHistory.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/HealthLog.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace lattiscope {

namespace {

// Serves both as the event node's name and in the test that keeps runs started from this node from
// raising it again.
constexpr char kRunFailedNode[] = "Run Failed";

// The field order here is the order in which runFailedData passes its values to record.
const PackageEvent kRunFailed{"runFailed",
                              {{"graph", stringType(), "Graph", "The graph whose run failed"},
                               {"event", stringType(), "Event", "The event node that started it"},
                               {"node", stringType(), "Failed Node", "The node that failed"},
                               {"error", stringType(), "Error", "What went wrong"},
                               {"time", stringType(), "Time", "When it failed"}}};
// Values are passed to record in this field order by the connection listener below.
const PackageEvent kConnectionChanged{
    "connectionChanged",
    {{"service", stringType(), "Service", "Which service, such as OBS"},
     {"connection", stringType(), "Connection", "Which of its connections"},
     {"address", stringType(), "Address", "Where it connects to"},
     {"state", stringType(), "State", "Its state now, such as connected"},
     {"reason", stringType(), "Reason", "Why, when it failed"},
     {"downForMs", intType(), "Was Down For (ms)", "How long it was away, when it is back"}}};

class LattiscopePackage : public Package {
public:
    explicit LattiscopePackage(const RunEnds& runs) : Package(kLattiscopePackageName), runs_(runs) {
        createEventSchema(described(eventNode(kRunFailedNode, kRunFailed),
                                    "Runs when a run of any graph fails, with where and why. "
                                    "Its own failures do not start it again."));
        createEventSchema(described(eventNode("Connection Changed", kConnectionChanged),
                                    "Runs when a connection to a service comes, drops, retries "
                                    "or fails."));
        ended_ = runs_.connect([this](const RunRecord& run) {
            // Only failed runs are reported. Comparing eventName with the node's name is what
            // stops a failing Run Failed chain from raising itself.
            if (run.status == RunStatus::Failed && run.eventName != kRunFailedNode)
                later(kRunFailed.name, runFailedData(run));
        });
        connections_ = connectionChanges().connect([this](const ConnectionChange& change) {
            later(
                kConnectionChanged.name,
                kConnectionChanged.record(
                    {change.peer,
                     change.address.isEmpty() ? change.peer : change.peer + " at " + change.address,
                     change.address, describe(change.state), change.state.lastError,
                     change.downForMs}));
        });
    }

private:
    Record runFailedData(const RunRecord& run) const {
        const RunFailure failure = failureOf(runs_, run);
        // The failure time is converted to local time and written as ISO 8601 text.
        return kRunFailed.record({failure.graphName, failure.event, failure.node, failure.error,
                                  failure.at.toLocalTime().toString(Qt::ISODate)});
    }
    // Raised on the loop's next turn: a run ends inside its context's teardown and a
    // connection changes inside its socket's signal, neither a place to start a run.
    void later(const QString& event, Record data) {
        // With guard_ as context, a pending call is discarded if the package is destroyed first.
        // The record is moved into the call and then on to emitEvent.
        QTimer::singleShot(0, &guard_, [this, event, data = std::move(data)]() mutable {
            emitEvent(event, std::move(data));
        });
    }

    // Held by value; its ended signal is still a pointer to a signal owned elsewhere.
    RunEnds runs_;
    QObject guard_; // what is raised later ends with the package
    // Declared last, so these subscriptions end first on destruction, before guard_ and runs_,
    // which their listeners use.
    Subscription ended_, connections_;
};

} // namespace

std::unique_ptr<Package> createLattiscopePackage(const PackageEnvironment& environment) {
    return std::make_unique<LattiscopePackage>(environment.runs);
}

} // namespace lattiscope

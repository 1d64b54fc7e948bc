#pragma once

#include "core/engine/Signal.h"
#include "core/values/Value.h"

#include <QElapsedTimer>
#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace lattiscope {

// What a node that acts on the world would have done, had its run not been a rehearsal.
struct WouldBeAction {
    int64_t graph = 0;
    QString graphName;
    int64_t node = 0;
    QString nodeName;                            // as the graph shows it
    QString action;                              // the node's kind: its schema's name
    std::vector<std::pair<QString, Value>> args; // its inputs, by pin id, as they arrived
    int64_t atMs = 0;                            // since the rehearsal began
};
// `would "Send Chat Message": message "Thanks for the follow!"`.
QString describe(const WouldBeAction& action);
// {"atMs", "graph", "node", "action", "args": {pin: value}}, one line of a rehearsal's list.
boost::json::object toJson(const WouldBeAction& action);

// Rehearsal: runs started while it is on reach nothing outside the program. Nodes that act
// complete with a stand-in answer and say what they would have done; the variables and stored
// data such runs change are a copy kept here, dropped when the rehearsal ends, so nothing a
// rehearsal does changes the live state.
class Rehearsal {
public:
    // Copies kept for one rehearsal; past the bound a change is refused with an error.
    static constexpr size_t kMostCopies = 100'000;

    bool on() const { return on_; }
    // Starting or ending drops what the last rehearsal kept.
    void setOn(bool on);
    Signal<bool>& changed() { return changed_; }

    // Variables by their graph (-1: the project's) and id.
    const Value* variable(int64_t graph, int64_t id) const;
    void setVariable(int64_t graph, int64_t id, Value value);
    // Stored texts by key: none when the rehearsal did not touch the key; a held none when it
    // removed it.
    std::optional<std::optional<QString>> stored(const QString& key) const;
    void store(const QString& key, std::optional<QString> text);

    void held(WouldBeAction action);
    Signal<const WouldBeAction&>& heldBack() { return heldBack_; }
    // Since it began, or on the clock given (a scenario's).
    int64_t elapsedMs() const;
    void setClock(std::function<int64_t()> clock) { now_ = std::move(clock); }

private:
    void roomForOneMore() const;

    bool on_ = false;
    QElapsedTimer clock_;
    std::function<int64_t()> now_;
    std::map<std::pair<int64_t, int64_t>, Value> variables_;
    std::map<QString, std::optional<QString>> stored_;
    Signal<bool> changed_;
    Signal<const WouldBeAction&> heldBack_;
};

} // namespace lattiscope

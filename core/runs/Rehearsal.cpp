/*
 * Turns a held-back action into a line of text or a JSON object, and keeps a rehearsal's state:
 * copies of variables keyed by graph and id, and stored texts keyed by name, both dropped whenever
 * the rehearsal starts or ends. Every write passes roomForOneMore, which counts the two maps
 * together, so only a new key can be refused. held stamps each action with elapsedMs before it is
 * emitted.
 */
#include "core/runs/Rehearsal.h"

#include "core/runs/RunJson.h"
#include "core/values/Error.h"

#include <boost/json/serialize.hpp>

namespace lattiscope {

QString describe(const WouldBeAction& action) {
    QStringList args;
    // An argument shows as its pin id, a space and its shown JSON; an empty pin id shows the value
    // alone.
    for (const auto& [pin, value] : action.args)
        args << (pin.isEmpty() ? QString() : pin + " ") +
                    QString::fromStdString(boost::json::serialize(shownValue(value)));
    QString text = "would \"" + action.action + "\"";
    // The node's name is added only when it differs from the action's, e.g. a node renamed "Greet"
    // adds " (Greet)".
    if (action.nodeName != action.action) text += " (" + action.nodeName + ")";
    return args.isEmpty() ? text : text + ": " + args.join(", ");
}

boost::json::object toJson(const WouldBeAction& action) {
    boost::json::object args;
    for (const auto& [pin, value] : action.args)
        args[pin.toStdString()] = shownValue(value);
    return {{"atMs", action.atMs},
            {"graph", action.graphName.toStdString()},
            {"node", action.nodeName.toStdString()},
            {"action", action.action.toStdString()},
            {"args", std::move(args)}};
}

void Rehearsal::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    variables_.clear();
    stored_.clear();
    // The timer restarts only on starting; while off, elapsedMs reads 0 unless a clock was set.
    if (on) clock_.start();
    changed_.emit(on);
}

void Rehearsal::roomForOneMore() const {
    if (variables_.size() + stored_.size() >= kMostCopies)
        throw Error("The rehearsal keeps no more copies of variables and stored data");
}

const Value* Rehearsal::variable(int64_t graph, int64_t id) const {
    auto it = variables_.find({graph, id});
    return it == variables_.end() ? nullptr : &it->second;
}

void Rehearsal::setVariable(int64_t graph, int64_t id, Value value) {
    if (!variables_.contains({graph, id})) roomForOneMore();
    variables_[{graph, id}] = std::move(value);
}

std::optional<std::optional<QString>> Rehearsal::stored(const QString& key) const {
    auto it = stored_.find(key);
    if (it == stored_.end()) return std::nullopt;
    return it->second;
}

void Rehearsal::store(const QString& key, std::optional<QString> text) {
    if (!stored_.contains(key)) roomForOneMore();
    stored_[key] = std::move(text);
}

int64_t Rehearsal::elapsedMs() const {
    if (now_) return now_();
    return on_ ? clock_.elapsed() : 0;
}

void Rehearsal::held(WouldBeAction action) {
    action.atMs = elapsedMs();
    heldBack_.emit(action);
}

} // namespace lattiscope

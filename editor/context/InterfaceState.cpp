/*
 * Keeps the editor's remembered layout in the key-value store, one JSON text per key. Each getter
 * reads through get, parses with parse and checks each field's JSON type, so a missing store, a
 * missing key, malformed text or a wrongly typed field falls back to the default instead of
 * failing. Each setter builds a QJson value and writes its compact text through set, which skips
 * the write without a store and logs a store failure instead of passing it on. Graph view states
 * go through the static parseGraphStates and writeGraphStates, which the getter and setter share.
 */
#include "editor/context/InterfaceState.h"

#include "core/services/KeyValueStore.h"
#include "core/services/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace lattiscope::editor {

namespace {

QString compact(const QJsonValue& value) {
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Scalars are written as JSON texts of their own.
    QString wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the wrapping brackets: QJsonArray{true} gives "[true]" (6 characters), and mid(1,
    // 4) leaves "true".
    return wrapped.mid(1, wrapped.size() - 2);
}

// Wraps the text in brackets so that a scalar parses too: "12" becomes "[12]". Text holding more
// or less than one value gives nothing, as "1,2" does with two elements.
std::optional<QJsonValue> parse(const QString& text) {
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(("[" + text + "]").toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) return std::nullopt;
    return doc.array().at(0);
}

// Only an object with a numeric id and a type of "node" or "commentBox" passes. Anything else,
// null included, gives nothing because toObject yields an empty object.
std::optional<ItemRef> parseItemRef(const QJsonValue& value) {
    QJsonObject record = value.toObject();
    QString type = record.value("type").toString();
    if (!record.value("id").isDouble() || (type != "node" && type != "commentBox"))
        return std::nullopt;
    return ItemRef{type == "node" ? ItemRef::Type::Node : ItemRef::Type::CommentBox,
                   record.value("id").toInteger()};
}

} // namespace

std::optional<QString> InterfaceState::get(const QString& key) const {
    // Without a store every key reads as absent, so each getter returns its default.
    return store_ ? store_->get(key) : std::nullopt;
}

void InterfaceState::set(const QString& key, const QString& value) {
    if (!store_) return;
    // A failed write is only logged, so a layout change never stops the editor.
    try {
        store_->set(key, value);
    } catch (const std::exception& e) {
        qCWarning(lcModel) << "Could not remember" << key << ":" << e.what();
    }
}

SidebarState InterfaceState::sidebar(const QString& key) const {
    SidebarState state;
    auto text = get(key);
    auto value = text ? parse(*text) : std::nullopt;
    // Each field is taken only when its JSON type is right: {"width": "300", "open": false} keeps
    // the default width and still reads as closed.
    if (value && value->isObject()) {
        QJsonObject record = value->toObject();
        if (record.value("width").isDouble()) state.width = record.value("width").toDouble();
        if (record.value("open").isBool()) state.open = record.value("open").toBool();
    }
    return state;
}

void InterfaceState::setSidebar(const QString& key, const SidebarState& state) {
    set(key, compact(QJsonObject{{"width", state.width}, {"open", state.open}}));
}

int InterfaceState::currentGraphIndex() const {
    auto text = get("current-graph-index");
    auto value = text ? parse(*text) : std::nullopt;
    // A non-number reads as 0 and a negative index is raised to 0 (-3 → 0). There is no upper
    // bound here.
    return value && value->isDouble() ? std::max(0, value->toInt()) : 0;
}

void InterfaceState::setCurrentGraphIndex(int index) {
    set("current-graph-index", QString::number(index));
}

std::vector<GraphViewState> InterfaceState::graphStates() const {
    auto text = get("graph-states");
    auto states = text ? parseGraphStates(*text) : std::nullopt;
    // A missing or unreadable text gives an empty list rather than an error.
    return states ? *states : std::vector<GraphViewState>{};
}

void InterfaceState::setGraphStates(const std::vector<GraphViewState>& states) {
    set("graph-states", writeGraphStates(states));
}

std::optional<std::vector<GraphViewState>> InterfaceState::parseGraphStates(const QString& text) {
    auto value = parse(text);
    // Only a non-array top level fails the whole text; bad entries below it are dealt with one by
    // one.
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<GraphViewState> states;
    for (const QJsonValue& entry : value->toArray()) {
        QJsonObject record = entry.toObject();
        // An entry without a numeric id is dropped, and the rest are kept.
        if (!record.value("id").isDouble()) continue;
        GraphViewState state;
        state.id = record.value("id").toInteger();
        QJsonObject translate = record.value("translate").toObject();
        state.translate = {translate.value("x").toDouble(), translate.value("y").toDouble()};
        // A missing scale reads as 1, and any value is clamped to the zoom range: 5 → 2.5, 0.1 →
        // 0.2. A missing x or y in translate reads as 0.
        double scale = record.value("scale").toDouble(1);
        state.scale = std::clamp(scale, kMinScale, kMaxScale);
        // The older key wins when present, even holding null, and then selectedItemIds is ignored.
        if (record.contains("selectedItemId")) {
            // The older form held one selected item, or null.
            if (auto ref = parseItemRef(record.value("selectedItemId")))
                state.selectedItemIds.push_back(*ref);
        } else {
            // Each invalid entry is dropped alone, so a partly bad list keeps its valid items.
            for (const QJsonValue& item : record.value("selectedItemIds").toArray())
                if (auto ref = parseItemRef(item)) state.selectedItemIds.push_back(*ref);
        }
        states.push_back(std::move(state));
    }
    return states;
}

// Always writes the newer selectedItemIds form, so reading an older text and writing it back
// converts it.
QString InterfaceState::writeGraphStates(const std::vector<GraphViewState>& states) {
    QJsonArray list;
    for (const auto& state : states) {
        QJsonArray selected;
        for (const auto& ref : state.selectedItemIds)
            selected.append(
                QJsonObject{{"type", ref.type == ItemRef::Type::Node ? "node" : "commentBox"},
                            {"id", qint64(ref.id)}});
        list.append(QJsonObject{
            {"id", qint64(state.id)},
            {"translate", QJsonObject{{"x", state.translate.x()}, {"y", state.translate.y()}}},
            {"scale", state.scale},
            {"selectedItemIds", selected}});
    }
    return compact(list);
}

QStringList InterfaceState::openSections(const QString& sidebar,
                                         const QStringList& defaults) const {
    auto text = get("sidebar-" + sidebar);
    auto value = text ? parse(*text) : std::nullopt;
    // The defaults apply only when nothing readable is stored. A stored empty array means no open
    // sections, and non-string entries are dropped.
    if (!value || !value->isArray()) return defaults;
    QStringList titles;
    for (const QJsonValue& title : value->toArray())
        if (title.isString()) titles << title.toString();
    return titles;
}

void InterfaceState::setOpenSections(const QString& sidebar, const QStringList& titles) {
    set("sidebar-" + sidebar, compact(QJsonArray::fromStringList(titles)));
}

double InterfaceState::sectionHeight(const QString& title) const {
    auto text = get("sidebar-section-" + title + "-height");
    auto value = text ? parse(*text) : std::nullopt;
    // A missing, unreadable or small height becomes kMinSectionHeight: a stored 120 reads as 250,
    // and 400 stays 400.
    return std::max(kMinSectionHeight, value && value->isDouble() ? value->toDouble() : 0.0);
}

void InterfaceState::setSectionHeight(const QString& title, double height) {
    set("sidebar-section-" + title + "-height", QString::number(height));
}

} // namespace lattiscope::editor

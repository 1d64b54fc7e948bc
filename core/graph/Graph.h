#pragma once

#include "core/graph/CommentBox.h"
#include "core/graph/ConnectionTable.h"
#include "core/graph/Node.h"
#include "core/graph/Variable.h"

#include <QRectF>
#include <QSizeF>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

class Project;

// The size the editor measured for a node, if it has measured it.
using MeasureFn = std::function<std::optional<QSizeF>(const Node&)>;

// One canvas: nodes, comment boxes, graph variables and the connection table. Pin views
// of connections are derived from the table when the project settles.
class Graph {
public:
    Graph(Project& project, int64_t id, QString name);
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    int64_t id() const { return id_; }
    const QString& name() const { return name_; }
    void rename(QString name);
    Project& project() const { return project_; }

    const std::map<int64_t, std::shared_ptr<Node>>& nodes() const { return nodes_; }
    Node* node(int64_t id) const;
    const std::map<int64_t, CommentBox>& commentBoxes() const { return commentBoxes_; }
    const CommentBox* commentBox(int64_t id) const;
    // The box to change in place; views hear of it when the project settles.
    CommentBox* editCommentBox(int64_t id);
    const std::vector<std::unique_ptr<Variable>>& variables() const { return variables_; }
    Variable* variable(int64_t id) const;
    const ConnectionTable& connections() const { return connections_; }
    int64_t idCounter() const { return idCounter_; }

    int64_t generateId() { return idCounter_++; }
    // A new output's value slot (Pin::valueSlot); slots only count up, so a value a run
    // stored for a removed pin is never read as another pin's.
    uint32_t takeValueSlot() { return valueSlots_++; }
    uint32_t valueSlotCount() const { return valueSlots_; }
    Node* createNode(const NodeSchema& schema, QPointF position, NodeOptions options = {});
    CommentBox& createCommentBox(QPointF position, QSizeF size, QString text,
                                 QString tint = "#FFF");
    int64_t createVariable(QString name, TypePtr type, Value value);
    void setVariableValue(int64_t id, Value value);
    void removeVariable(int64_t id);

    // Whether connectPins would accept the pair; changes nothing.
    bool canConnect(const Pin& output, const Pin& input) const;
    // Whether the connection was made (the rules are those of canConnect).
    bool connectPins(Pin& output, Pin& input);
    // Removes every connection of the pin and emits "modified".
    void disconnectPin(Pin& pin);
    void deleteNode(int64_t id);
    void deleteCommentbox(int64_t id, const MeasureFn& measure, bool withNodes = false);

    // The pin a reference names, if its node and the pin exist.
    Pin* resolve(const PinRef& ref) const;

    std::vector<Node*> nodesInRect(const QRectF& rect, const MeasureFn& measure) const;
    std::vector<CommentBox*> commentBoxesInRect(const QRectF& rect);

    void dispose();

    // Loading: items keep their stored ids; the counter is restored by the loader.
    Node* insertNode(int64_t id, const NodeSchema& schema, QPointF position, NodeOptions options);
    CommentBox& insertCommentBox(CommentBox box);
    // At `at` in the list (an undo putting a variable back in its place), else at the end.
    Variable& insertVariable(int64_t id, QString name, TypePtr type, Value value,
                             size_t at = SIZE_MAX);
    void setIdCounter(int64_t counter) { idCounter_ = counter; }
    void setConnectionEntry(const PinRef& output, std::vector<PinRef> inputs);
    void appendConnection(const PinRef& output, const PinRef& input);
    void reserveConnections(size_t count) { connections_.reserve(count); }
    // Puts the entries back as the snapshots have them, the last first, so each goes back
    // before the entry it preceded (undo and redo).
    void restoreConnections(const std::vector<ConnectionTable::Snapshot>& snapshots);

    // Settle pass: brings pin views and type links up to date with the table. Returns
    // whether anything was refreshed.
    bool refreshViews();
    // A node's pins were replaced: every connection naming it must be re-derived.
    void pinsReplaced(const Node& node) { connections_.markNodeDirty(node.id()); }
    // Drops a pin's connection views and the type links they made.
    void detachViews(Pin& pin);
    // Where the graph is not sound: connections whose ends are missing or do not fit, pin
    // views or table indexes that differ from the table, ids taken twice or not below the
    // counter. Empty when sound.
    std::vector<QString> checkConsistency() const;

private:
    void removeConnections(Pin& pin);
    void refreshEntry(const PinRef& output);
    void linkData(DataOutput& output, DataInput& input);
    void unlinkData(DataOutput& output, DataInput& input);

    Project& project_;
    int64_t id_;
    QString name_;
    std::map<int64_t, std::shared_ptr<Node>> nodes_;
    std::map<int64_t, CommentBox> commentBoxes_;
    std::vector<std::unique_ptr<Variable>> variables_;
    ConnectionTable connections_;
    int64_t idCounter_ = 0;
    uint32_t valueSlots_ = 0;
};

} // namespace lattiscope

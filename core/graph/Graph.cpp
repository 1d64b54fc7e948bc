/*
 * Owns a graph's nodes, comment boxes and variables, and edits its connections through a
 * ConnectionTable, the only stored record of them. Edits run inside a project change scope and are
 * journaled before they happen. Connection edits change only the table, which marks outputs dirty;
 * refreshViews later walks those outputs, and refreshEntry makes the pins' pointer views match the
 * table, linking data types and noting each node whose pins changed. checkConsistency cross-checks
 * table, views, ids and ownership.
 */
#include "core/graph/Graph.h"

#include "core/graph/Project.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <set>

namespace lattiscope {

Graph::Graph(Project& project, int64_t id, QString name)
    : project_(project), id_(id), name_(std::move(name)) {}

Graph::~Graph() {
    // Disposes every node before the graph's members are destroyed.
    dispose();
}

Node* Graph::node(int64_t id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

void Graph::rename(QString name) {
    // The change guard lives until the method returns, so the journaling and the rename fall
    // inside one change.
    auto change = project_.change();
    project_.journalData();
    name_ = std::move(name);
    project_.noteGraphs();
}

const CommentBox* Graph::commentBox(int64_t id) const {
    auto it = commentBoxes_.find(id);
    return it == commentBoxes_.end() ? nullptr : &it->second;
}

CommentBox* Graph::editCommentBox(int64_t id) {
    auto it = commentBoxes_.find(id);
    // An unknown id returns nullptr without journaling; otherwise the box is journaled and noted
    // first, because the caller edits it through the returned pointer after this returns.
    if (it == commentBoxes_.end()) return nullptr;
    project_.journalBox(*this, id);
    project_.noteCommentBox(id_, id);
    return &it->second;
}

Variable* Graph::variable(int64_t id) const {
    // Linear scan in list order; nullptr when no variable has the id.
    for (const auto& v : variables_)
        if (v->id() == id) return v.get();
    return nullptr;
}

Node* Graph::createNode(const NodeSchema& schema, QPointF position, NodeOptions options) {
    // Ids come from the counter also used for comment boxes and graph variables, and
    // checkConsistency requires every such id to stay below it.
    return insertNode(generateId(), schema, position, std::move(options));
}

Node* Graph::insertNode(int64_t id, const NodeSchema& schema, QPointF position,
                        NodeOptions options) {
    Node* node;
    {
        auto change = project_.change();
        project_.journalNode(*this, id);
        // insert_or_assign replaces any node already held under the id; the old node is released
        // by the map, not disposed.
        auto [it, inserted] = nodes_.insert_or_assign(
            id, std::make_shared<Node>(*this, id, schema, position, std::move(options)));
        node = it->second.get();
        node->buildIO();
        // Connections loaded before the node existed now have a pin to view.
        connections_.markNodeDirty(id);
    }
    project_.nodeCreated(*node);
    return node;
}

CommentBox& Graph::createCommentBox(QPointF position, QSizeF size, QString text, QString tint) {
    // An empty tint becomes "#FFF"; the id comes from the counter nodes use, so a node and a box
    // should not share one.
    return insertCommentBox({generateId(), this, position, size, std::move(text),
                             tint.isEmpty() ? QString("#FFF") : std::move(tint)});
}

CommentBox& Graph::insertCommentBox(CommentBox box) {
    // The box is made to point at this graph whatever the caller set, as checkConsistency expects.
    box.graph = this;
    auto change = project_.change();
    project_.journalBox(*this, box.id);
    project_.noteCommentBox(id_, box.id);
    return commentBoxes_.insert_or_assign(box.id, std::move(box)).first->second;
}

int64_t Graph::createVariable(QString name, TypePtr type, Value value) {
    return insertVariable(generateId(), std::move(name), std::move(type), std::move(value)).id();
}

Variable& Graph::insertVariable(int64_t id, QString name, TypePtr type, Value value, size_t at) {
    project_.journalData();
    // at is clamped: with three variables, at 10 becomes 3 and the variable is appended.
    auto it = variables_.insert(variables_.begin() + std::min(at, variables_.size()),
                                std::make_unique<Variable>(id, std::move(name), std::move(type),
                                                           std::move(value), project_, this));
    project_.touch({DataTopic::Kind::GraphVariables, id_});
    return **it;
}

void Graph::setVariableValue(int64_t id, Value value) {
    if (auto* v = variable(id)) v->setValue(std::move(value));
}

void Graph::removeVariable(int64_t id) {
    auto it = std::find_if(variables_.begin(), variables_.end(),
                           [&](const auto& v) { return v->id() == id; });
    // An unknown id returns before anything is journaled.
    if (it == variables_.end()) return;
    project_.journalData();
    variables_.erase(it);
    project_.touch({DataTopic::Kind::GraphVariables, id_});
}

bool Graph::canConnect(const Pin& output, const Pin& input) const {
    // Refuses pins the wrong way round or from another graph before looking at kinds.
    if (output.isInput() || !input.isInput()) return false;
    if (&output.node()->graph() != this || &input.node()->graph() != this) return false;
    switch (output.kind()) {
    case PinKind::DataOutput:
        return input.kind() == PinKind::DataInput &&
               typesCompatible(static_cast<const DataOutput&>(output).type(),
                               static_cast<const DataInput&>(input).type());
    // An exec input with no outputs yet accepts any; one already fed accepts only outputs whose
    // node has the same ancestor as the input's node.
    case PinKind::ExecOutput:
        // Exec inputs join only branches of one event chain.
        return input.kind() == PinKind::ExecInput &&
               (static_cast<const ExecInput&>(input).connections().empty() ||
                output.node()->ancestor() == input.node()->ancestor());
    case PinKind::ScopeOutput:
        return input.kind() == PinKind::ScopeInput;
    default:
        return false;
    }
}

bool Graph::connectPins(Pin& output, Pin& input) {
    // Only the table changes here; the pin views follow when refreshViews handles the dirty marks.
    // removeConnections finds the old ends through those views, so it acts on what they last
    // showed.
    if (!canConnect(output, input)) return false;
    auto change = project_.change();
    switch (output.kind()) {
    case PinKind::DataOutput:
        removeConnections(input); // an input has one source
        connections_.append(output.ref(), input.ref());
        return true;
    case PinKind::ExecOutput:
        // An exec output leads to one input, so its old entry goes; the input may keep other
        // outputs.
        removeConnections(output);
        connections_.setEntry(output.ref(), {input.ref()});
        return true;
    default: // scope
        // Scope links are one-to-one, so both ends lose their old links first.
        removeConnections(input);
        removeConnections(output);
        connections_.setEntry(output.ref(), {input.ref()});
        return true;
    }
}

void Graph::removeConnections(Pin& pin) {
    // Outputs drop their whole entry; inputs are taken out of their source's entry, found through
    // the pin's view. An input whose view shows no source changes nothing.
    switch (pin.kind()) {
    case PinKind::DataOutput:
    case PinKind::ExecOutput:
    case PinKind::ScopeOutput:
        connections_.removeEntry(pin.ref());
        break;
    case PinKind::ExecInput:
        for (auto* out : std::vector<ExecOutput*>(static_cast<ExecInput&>(pin).connections()))
            connections_.removeEntry(out->ref());
        break;
    case PinKind::DataInput:
        if (auto* out = static_cast<DataInput&>(pin).connection())
            connections_.removeTarget(out->ref(), pin.ref());
        break;
    case PinKind::ScopeInput:
        if (auto* out = static_cast<ScopeInput&>(pin).connection())
            connections_.removeTarget(out->ref(), pin.ref());
        break;
    }
}

void Graph::disconnectPin(Pin& pin) {
    auto change = project_.change();
    removeConnections(pin);
    project_.markModified();
}

void Graph::deleteNode(int64_t id) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    auto change = project_.change();
    project_.journalNode(*this, id);
    Node& node = *it->second;
    for (const auto& pin : node.state().inputs)
        removeConnections(*pin);
    for (const auto& pin : node.state().outputs)
        removeConnections(*pin);
    node.dispose();
    project_.noteNode(id_, id);
    project_.noteConnections(id_, id);
    nodes_.erase(it); // a run still holding the node keeps it alive, disposed
    project_.markModified();
}

void Graph::deleteCommentbox(int64_t id, const MeasureFn& measure, bool withNodes) {
    auto it = commentBoxes_.find(id);
    if (it == commentBoxes_.end()) return;
    auto change = project_.change();
    project_.journalBox(*this, id);
    // With withNodes, each node whose measured bounds lie wholly inside the box is deleted through
    // its own nested deleteNode call; without a measure function none are found.
    if (withNodes) {
        QRectF rect(it->second.position, it->second.size);
        for (Node* node : nodesInRect(rect, measure))
            deleteNode(node->id());
    }
    commentBoxes_.erase(id);
    project_.noteCommentBox(id_, id);
    project_.markModified();
}

namespace {
// Whole containment with inclusive edges: in rect (0,0,100,100), position (10,10) with size 90×90
// fits since 10+90 ≤ 100, while size 91×90 does not.
bool within(QPointF position, QSizeF size, const QRectF& rect) {
    return position.x() >= rect.x() && position.y() >= rect.y() &&
           position.x() + size.width() <= rect.x() + rect.width() &&
           position.y() + size.height() <= rect.y() + rect.height();
}
} // namespace

std::vector<Node*> Graph::nodesInRect(const QRectF& rect, const MeasureFn& measure) const {
    std::vector<Node*> out;
    for (const auto& [id, node] : nodes_) {
        // A node with no measure function or no measured size is never reported.
        auto size = measure ? measure(*node) : std::nullopt;
        if (size && within(node->state().position, *size, rect)) out.push_back(node.get());
    }
    return out;
}

std::vector<CommentBox*> Graph::commentBoxesInRect(const QRectF& rect) {
    std::vector<CommentBox*> out;
    for (auto& [id, box] : commentBoxes_)
        if (within(box.position, box.size, rect)) out.push_back(&box);
    return out;
}

void Graph::dispose() {
    // Disposes each node, then drops the map; a node held elsewhere through its shared pointer
    // stays alive, disposed.
    for (auto& [id, node] : nodes_)
        node->dispose();
    nodes_.clear();
}

void Graph::setConnectionEntry(const PinRef& output, std::vector<PinRef> inputs) {
    // Sets the entry as given, without canConnect; the table keeps refs to pins that do not exist.
    auto change = project_.change();
    connections_.setEntry(output, std::move(inputs));
}

void Graph::restoreConnections(const std::vector<ConnectionTable::Snapshot>& snapshots) {
    auto change = project_.change();
    // Snapshots go back last first, so an entry whose successor was also changed finds that
    // successor already restored: with A before B and both removed, B returns, then A is placed
    // before it.
    for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it)
        connections_.restore(*it);
}

void Graph::appendConnection(const PinRef& output, const PinRef& input) {
    auto change = project_.change();
    connections_.append(output, input);
}

Pin* Graph::resolve(const PinRef& ref) const {
    // nullptr when the node is gone; the ref's direction picks the input or the output list.
    Node* n = node(ref.nodeId);
    if (!n) return nullptr;
    return ref.direction == PinDirection::Input ? n->input(ref.pinId) : n->output(ref.pinId);
}

bool Graph::refreshViews() {
    auto dirty = connections_.takeDirty();
    for (const auto& output : dirty)
        refreshEntry(output);
    return !dirty.empty();
}

namespace {
// A node whose pins depend on its connections rebuilds when they change.
void connectionChanged(Pin* pin) {
    Node* node = pin->node();
    if (!node) return;
    node->project().noteConnections(node->graph().id(), node->id());
    if (node->readsConnections()) node->project().markDirty(*node);
}
} // namespace

void Graph::linkData(DataOutput& output, DataInput& input) {
    // The input is appended without a duplicate check; refreshEntry assigns the final list after
    // linking.
    output.connections_.push_back(&input);
    input.connection_ = &output;
    linkTypes(output.type_, input.type_);
    connectionChanged(&output);
    connectionChanged(&input);
}

void Graph::unlinkData(DataOutput& output, DataInput& input) {
    std::erase(output.connections_, &input);
    // The input's source is cleared only if it is this output, so an input already moved to
    // another source is left alone.
    if (input.connection_ == &output) input.connection_ = nullptr;
    unlinkTypes(output.type_, input.type_);
    connectionChanged(&output);
    connectionChanged(&input);
}

void Graph::refreshEntry(const PinRef& outputRef) {
    // An output that does not resolve keeps its table entry but gets no view.
    Pin* out = resolve(outputRef);
    if (!out) return;
    const std::vector<PinRef>* targets = connections_.targets(outputRef);
    auto targetPin = [&](size_t i) -> Pin* {
        // No entry, an index past the end, or a ref naming an output yields nullptr.
        if (!targets || i >= targets->size()) return nullptr;
        const PinRef& ref = (*targets)[i];
        return ref.direction == PinDirection::Input ? resolve(ref) : nullptr;
    };

    switch (out->kind()) {
    case PinKind::DataOutput: {
        auto& output = static_cast<DataOutput&>(*out);
        // Refreshed for every entry a change touches, loading included: an output's few
        // inputs are listed on the stack.
        QVarLengthArray<DataInput*, 8> wanted;
        // wanted holds the entry's resolvable data inputs in table order, each once; missing pins
        // and other kinds are skipped.
        for (size_t i = 0; targets && i < targets->size(); ++i)
            if (auto* in = pinAs<DataInput>(targetPin(i));
                in && std::find(wanted.begin(), wanted.end(), in) == wanted.end())
                wanted.push_back(in);
        QVarLengthArray<DataInput*, 8> dropped; // an unlink takes the input out of the list
        for (auto* in : output.connections_)
            if (std::find(wanted.begin(), wanted.end(), in) == wanted.end()) dropped.push_back(in);
        for (auto* in : dropped)
            unlinkData(output, *in);
        // An input already linked here stays; one fed by another output is unlinked from it first,
        // since an input has one source.
        for (auto* in : wanted) {
            if (in->connection_ == &output) continue;
            if (in->connection_) unlinkData(*in->connection_, *in);
            linkData(output, *in);
        }
        // Sets the view to exactly the table's order: with table [b, a] and view [a], b is linked,
        // giving [a, b], and this makes it [b, a].
        output.connections_.assign(wanted.begin(), wanted.end());
        break;
    }
    case PinKind::ExecOutput: {
        auto& output = static_cast<ExecOutput&>(*out);
        // Only the first target counts; with none, wanted is nullptr and the output ends unlinked.
        auto* wanted = pinAs<ExecInput>(targetPin(0));
        if (output.connection_ == wanted) break;
        if (output.connection_) {
            // The old input forgets this output before the new one gains it.
            std::erase(output.connection_->connections_, &output);
            connectionChanged(output.connection_);
        }
        output.connection_ = wanted;
        if (wanted) {
            wanted->connections_.push_back(&output);
            connectionChanged(wanted);
        }
        connectionChanged(&output);
        break;
    }
    case PinKind::ScopeOutput: {
        auto& output = static_cast<ScopeOutput&>(*out);
        auto* wanted = pinAs<ScopeInput>(targetPin(0));
        if (output.connection_ == wanted) break;
        // The old input is cleared only if it still points back here.
        if (output.connection_ && output.connection_->connection_ == &output) {
            output.connection_->connection_ = nullptr;
            connectionChanged(output.connection_);
        }
        output.connection_ = wanted;
        if (wanted) {
            // A scope input has one source, so another output holding wanted loses its view.
            if (wanted->connection_ && wanted->connection_ != &output)
                wanted->connection_->connection_ = nullptr;
            wanted->connection_ = &output;
            connectionChanged(wanted);
        }
        connectionChanged(&output);
        break;
    }
    default:
        break;
    }
}

void Graph::detachViews(Pin& pin) {
    // The pins at the other ends change too: their nodes are noted, so views redraw them.
    switch (pin.kind()) {
    case PinKind::DataInput: {
        auto& in = static_cast<DataInput&>(pin);
        if (in.connection_) unlinkData(*in.connection_, in);
        break;
    }
    case PinKind::DataOutput: {
        auto& out = static_cast<DataOutput&>(pin);
        // Loops over a copy, since unlinkData erases from out.connections_.
        for (auto* in : std::vector<DataInput*>(out.connections_))
            unlinkData(out, *in);
        break;
    }
    case PinKind::ExecInput: {
        auto& in = static_cast<ExecInput&>(pin);
        for (auto* out : std::exchange(in.connections_, {})) {
            out->connection_ = nullptr;
            connectionChanged(out);
        }
        break;
    }
    case PinKind::ExecOutput: {
        auto& out = static_cast<ExecOutput&>(pin);
        if (auto* in = std::exchange(out.connection_, nullptr)) {
            std::erase(in->connections_, &out);
            connectionChanged(in);
        }
        break;
    }
    case PinKind::ScopeInput: {
        auto& in = static_cast<ScopeInput&>(pin);
        // The far end is cleared only when it points back; this pin's own link is cleared either
        // way.
        if (in.connection_ && in.connection_->connection_ == &in) {
            in.connection_->connection_ = nullptr;
            connectionChanged(in.connection_);
        }
        in.connection_ = nullptr;
        break;
    }
    case PinKind::ScopeOutput: {
        auto& out = static_cast<ScopeOutput&>(pin);
        if (out.connection_ && out.connection_->connection_ == &out) {
            out.connection_->connection_ = nullptr;
            connectionChanged(out.connection_);
        }
        out.connection_ = nullptr;
        break;
    }
    }
}

namespace {

// Whether an entry's output and input pins are of kinds a connection may join.
bool joinable(const Pin& output, const Pin& input) {
    // Compares kinds only; types are not checked here, unlike canConnect.
    switch (output.kind()) {
    case PinKind::DataOutput:
        return input.kind() == PinKind::DataInput;
    case PinKind::ExecOutput:
        return input.kind() == PinKind::ExecInput;
    case PinKind::ScopeOutput:
        return input.kind() == PinKind::ScopeInput;
    default:
        return false;
    }
}

// Whether a node keeps connections of pins it does not have (its package is missing).
bool keepsUnknownPins(const Node* node) {
    return node && node->schema().missingPackage;
}

} // namespace

std::vector<QString> Graph::checkConsistency() const {
    // Starts from the table's own findings; each graph finding is prefixed with the graph's name.
    std::vector<QString> problems = connections_.checkConsistency();
    auto problem = [&](const QString& text) { problems.push_back(name_ + ": " + text); };
    auto listed = [&](const Pin& out, const Pin& in) {
        const auto* targets = connections_.targets(out.ref());
        return targets && std::find(targets->begin(), targets->end(), in.ref()) != targets->end();
    };
    for (const auto& [id, node] : nodes_) {
        // Each node must be keyed by its own id, belong to this graph, have an id below the
        // counter and own its pins.
        if (node->id() != id || &node->graph() != this)
            problem("node listed under another id or graph: " + QString::number(id));
        if (id >= idCounter_) problem("node id not below the counter: " + QString::number(id));
        for (const auto* pins : {&node->state().inputs, &node->state().outputs})
            for (const auto& pin : *pins)
                if (pin->node() != node.get())
                    problem("pin owned by another node: " + pin->ref().toString());
        for (const auto& pin : node->state().outputs) {
            // From the output side: every data input in the view must point back and the pair must
            // be listed in the table.
            if (auto* out = pinAs<DataOutput>(pin.get())) {
                for (auto* in : out->connections())
                    if (in->connection() != out || !listed(*out, *in))
                        problem("data view not in table: " + out->ref().toString());
            } else if (auto* exec = pinAs<ExecOutput>(pin.get())) {
                // The exec view must equal the entry's first target resolved as an exec input, and
                // that input must list this output exactly once.
                const auto* targets = connections_.targets(exec->ref());
                Pin* first = targets ? resolve(targets->front()) : nullptr;
                if (exec->connection() != pinAs<ExecInput>(first))
                    problem("exec view differs from table: " + exec->ref().toString());
                if (exec->connection() &&
                    std::count(exec->connection()->connections().begin(),
                               exec->connection()->connections().end(), exec) != 1)
                    problem("exec input does not list its output: " + exec->ref().toString());
            } else if (auto* scope = pinAs<ScopeOutput>(pin.get())) {
                // A linked scope output needs its input to point back and the pair to be listed in
                // the table.
                if (scope->connection() && (scope->connection()->connection() != scope ||
                                            !listed(*scope, *scope->connection())))
                    problem("scope view differs from table: " + scope->ref().toString());
            }
        }
        for (const auto& pin : node->state().inputs) {
            // From the input side: a data input's source must list it in the table, and each
            // output an exec input lists must lead to it.
            if (auto* in = pinAs<DataInput>(pin.get());
                in && in->connection() && !listed(*in->connection(), *in))
                problem("data input view not in table: " + in->ref().toString());
            if (auto* exec = pinAs<ExecInput>(pin.get()))
                for (auto* out : exec->connections())
                    if (out->connection() != exec)
                        problem("exec input lists an output that leads elsewhere: " +
                                exec->ref().toString());
        }
    }
    for (const auto& [id, box] : commentBoxes_) {
        if (box.id != id || box.graph != this)
            problem("comment box listed under another id or graph: " + QString::number(id));
        if (id >= idCounter_)
            problem("comment box id not below the counter: " + QString::number(id));
        // Nodes and boxes take ids from one counter, so no id may name both.
        if (nodes_.count(id)) problem("a node and a comment box share id " + QString::number(id));
    }
    std::set<int64_t> variableIds;
    for (const auto& v : variables_)
        if (!variableIds.insert(v->id()).second || v->id() >= idCounter_)
            problem("graph variable id taken twice or not below the counter: " +
                    QString::number(v->id()));
    // Every end exists and fits; an input has at most one source of data or scope.
    QSet<PinRef> fed;
    for (const auto& entry : connections_.entries()) {
        Pin* out = resolve(entry.output);
        const QString name = entry.output.toString();
        if (!out) {
            // Ends on a node whose schema marks its package missing may be unresolved; any other
            // unresolved end is reported. An unresolved output skips checking its inputs.
            if (!keepsUnknownPins(node(entry.output.nodeId)))
                problem("connection from a pin that does not exist: " + name);
            continue;
        }
        if (entry.output.direction != PinDirection::Output || out->isInput())
            problem("connection from an input: " + name);
        if (out->kind() != PinKind::DataOutput && entry.inputs.size() > 1)
            problem("exec or scope output with more than one input: " + name);
        for (const auto& ref : entry.inputs) {
            Pin* in = ref.direction == PinDirection::Input ? resolve(ref) : nullptr;
            if (!in) {
                if (!keepsUnknownPins(node(ref.nodeId)))
                    problem("connection to a pin that does not exist: " + name + " → " +
                            ref.toString());
                continue;
            }
            if (!joinable(*out, *in))
                problem("connection joins pins that do not fit: " + name + " → " + ref.toString());
            // Exec inputs may have many sources; a data or scope input seen twice across all
            // entries is reported.
            if (in->kind() != PinKind::ExecInput && fed.contains(ref))
                problem("input with two sources: " + ref.toString());
            fed.insert(ref);
            auto* dataIn = pinAs<DataInput>(in);
            // Data inputs must show this entry's output as their source; exec and scope views are
            // checked above.
            if (dataIn && dataIn->connection() != out)
                problem("table entry without view: " + name + " → " + ref.toString());
        }
    }
    return problems;
}

} // namespace lattiscope

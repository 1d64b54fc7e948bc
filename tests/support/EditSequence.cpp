/*
 * Drives random editor edits on a small project, checks the model after each one, then undoes and
 * redoes the whole history and compares serialized snapshots. `Sequence` owns a Core with the stub
 * and variables packages and an EditorContext over it. It seeds one graph plus a variable, a
 * custom struct and a custom event. Each `step` draws one edit from a table, records a label in
 * `done`, and applies the edit through the edit history or the editor's item operations. Every
 * random decision comes from the shared `Choices`. `checkEditSequence` runs steps until the budget
 * or the choices run out, then unwinds and replays the history, returning the first broken rule
 * with the recorded steps.
 */
#include "EditSequence.h"

#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/file/ProjectWriter.h"
#include "core/values/Error.h"
#include "core/values/JsonWriter.h"
#include "editor/clipboard/ClipboardActions.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/ItemOperations.h"
#include "editor/interaction/Selection.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/variables/variables.h"

#include <QStringList>
#include <functional>
#include <sstream>

namespace lattiscope::testing {

namespace {

using editor::EditorContext;
using editor::ItemRef;

// What the edits pick from: the stub node kinds and the variable nodes, whose pins follow
// the project's data.
const char* const kSchemas[] = {"Event",
                                "Step",
                                "Branch",
                                "Keys",
                                "Typed",
                                "Identity",
                                "List Item",
                                "Strings",
                                "Get Project Variable",
                                "Set Project Variable",
                                "Get Graph Variable"};

class Sequence {
public:
    // The seed is made directly on the project under one `project.change()`, not through the edit
    // history, so it is part of the start state that undoing every step must restore; both
    // packages are registered first because `schema` looks node kinds up in them.
    Sequence(Choices& choices) : choices_(choices) {
        core_.registerPackage(stubPackage());
        core_.registerPackage([](Core& c) { return createVariablesPackage(withCore(c)); });
        context_ = std::make_unique<EditorContext>(core_, nullptr);
        Project& project = core_.project();
        auto change = project.change();
        Graph& graph = project.createGraph();
        Node* event = graph.createNode(*schema("Event"), {0, 0});
        Node* step = graph.createNode(*schema("Step"), {200, 0});
        graph.connectPins(*event->output("exec"), *step->input("exec"));
        graph.createCommentBox({-10, -10}, {400, 100}, "Start");
        project.createVariable("Count", intType(), Value(int64_t(1)));
        project.createCustomStruct();
        project.createCustomEvent();
    }

    Project& project() { return core_.project(); }
    EditorContext& context() { return *context_; }
    const QStringList& done() const { return done_; }

    // One edit, undo or redo; what it was goes to `done`.
    void step() {
        using Edit = void (Sequence::*)();
        // Entries repeat to weight the draw: connect appears 3 times among 23 entries, addNode and
        // editVariable twice, so connect is drawn with odds 3 in 23.
        static const Edit edits[] = {
            &Sequence::addNode,      &Sequence::addNode,        &Sequence::connect,
            &Sequence::connect,      &Sequence::connect,        &Sequence::disconnect,
            &Sequence::deleteItems,  &Sequence::move,           &Sequence::drag,
            &Sequence::paste,        &Sequence::setProperty,    &Sequence::typeInField,
            &Sequence::rename,       &Sequence::fold,           &Sequence::addBox,
            &Sequence::tintBox,      &Sequence::wildcardChain,  &Sequence::editVariable,
            &Sequence::editVariable, &Sequence::editCustomType, &Sequence::editGraphs,
            &Sequence::undo,         &Sequence::redo,
        };
        (this->*edits[pick(std::size(edits))])();
    }

private:
    // Every random choice goes through here, so the same Choices replay the same edits.
    size_t pick(size_t n) { return choices_.below(n); }
    template <typename T> const T& pickOf(const std::vector<T>& items) {
        return items[pick(items.size())];
    }
    // The stub package is searched before the variables package; an unknown name throws
    // logic_error, which checkEditSequence reports as an unexpected failure.
    const NodeSchema* schema(const char* name) {
        for (const char* package : {"Stubs", "Variables"})
            if (const NodeSchema* found = core_.schema(package, name)) return found;
        throw std::logic_error(std::string("no schema ") + name);
    }
    // x lies on a 20-unit grid from -200 to 780 and y from 0 to 980; picks of 10 for x and 3 for y
    // give (0, 60).
    QPointF somewhere() { return QPointF(double(pick(50)) * 20 - 200, double(pick(50)) * 20); }

    // Null only when the project has no graphs; callers either skip the edit or fall back to one
    // that needs no graph.
    Graph* graph() {
        if (project().graphs().empty()) return nullptr;
        auto it = project().graphs().begin();
        std::advance(it, pick(project().graphs().size()));
        return it->second.get();
    }
    // Nodes come first, then comment boxes, so a given pick maps to the same item for the same
    // graph.
    std::vector<ItemRef> items(const Graph& graph) {
        std::vector<ItemRef> all;
        for (const auto& [id, node] : graph.nodes())
            all.push_back({ItemRef::Type::Node, id});
        for (const auto& [id, box] : graph.commentBoxes())
            all.push_back({ItemRef::Type::CommentBox, id});
        return all;
    }
    // A few of the graph's items, none twice.
    std::vector<ItemRef> someItems(const Graph& graph) {
        // Each item is kept with odds 1 in 3. If none is kept, one random item is taken, so the
        // result is empty only for an empty graph.
        std::vector<ItemRef> all = items(graph), chosen;
        for (const ItemRef& item : all)
            if (pick(3) == 0) chosen.push_back(item);
        if (chosen.empty() && !all.empty()) chosen.push_back(pickOf(all));
        return chosen;
    }
    Node* node(const Graph& graph) {
        if (graph.nodes().empty()) return nullptr;
        auto it = graph.nodes().begin();
        std::advance(it, pick(graph.nodes().size()));
        return it->second.get();
    }
    // Picks a node, then one pin on the chosen side; null when the graph has no nodes or that node
    // has no pins on that side.
    Pin* pin(const Graph& graph, bool input) {
        Node* n = node(graph);
        if (!n) return nullptr;
        const auto& pins = input ? n->state().inputs : n->state().outputs;
        return pins.empty() ? nullptr : pickOf(pins).get();
    }
    void note(const QString& what) { done_ << what; }
    // An edit of a graph as the canvas makes it.
    void edit(const QString& label, const std::function<void()>& apply, const QString& key = {}) {
        // The label is noted first, so a failure line lands under it. An Error from the history is
        // noted and swallowed, and the step still counts. Any other exception reaches
        // checkEditSequence as an unexpected failure. Edits given the same non-empty key are
        // merged by the history into one step.
        note(label);
        try {
            context().history().edit(label, apply, key);
        } catch (const Error& e) {
            note("  failed: " + e.message());
        }
    }
    // An edit of project data as the panels make it.
    void editData(const QString& label, const std::function<void()>& apply,
                  const QString& key = {}) {
        // Same handling as `edit`, but the change goes through the history's data path that the
        // panels use.
        note(label);
        try {
            context().history().editData(label, apply, key);
        } catch (const Error& e) {
            note("  failed: " + e.message());
        }
    }

    void addNode() {
        Graph* g = graph();
        if (!g) return;
        const char* name = kSchemas[pick(std::size(kSchemas))];
        // Adding and placing are one step, as the schema menu makes them.
        QString key = "add-node:" + QString::number(g->idCounter());
        int64_t id = -1;
        edit(
            QString("Add ") + name, [&] { id = g->createNode(*schema(name), somewhere())->id(); },
            key);
        // Half the time the new node is placed again under the same key, like dropping it from the
        // schema menu.
        if (pick(2) == 0)
            edit(
                QString("Add ") + name, [&] { g->node(id)->setPosition(somewhere()); }, key);
    }
    void connect() {
        Graph* g = graph();
        if (!g) return;
        Pin* output = pin(*g, false);
        Pin* input = pin(*g, true);
        // Only pairs that canConnect accepts become edits; any other pair makes the step do
        // nothing and note nothing.
        if (!output || !input || !g->canConnect(*output, *input)) return;
        edit("Connect " + output->ref().toString() + " → " + input->ref().toString(),
             [&] { g->connectPins(*output, *input); });
    }
    void disconnect() {
        Graph* g = graph();
        // pick(2) == 0 picks an input pin, otherwise an output.
        Pin* p = g ? pin(*g, pick(2) == 0) : nullptr;
        if (!p || !p->isConnected()) return;
        edit("Disconnect " + p->ref().toString(), [&] { g->disconnectPin(*p); });
    }
    void deleteItems() {
        Graph* g = graph();
        if (!g) return;
        auto chosen = someItems(*g);
        // The item operations are called without a try, so any exception they throw ends the run
        // as an unexpected failure.
        note("Delete " + QString::number(chosen.size()) + " items");
        editor::deleteItems(context(), *g, chosen, pick(2) == 0);
    }
    void move() {
        Graph* g = graph();
        if (!g) return;
        note("Move");
        editor::moveItems(context(), *g, someItems(*g), somewhere());
    }
    // A drag: one gesture of many model changes.
    void drag() {
        Graph* g = graph();
        Node* n = g ? node(*g) : nullptr;
        if (!n) return;
        note("Drag " + QString::number(n->id()));
        // Between begin and commit, the history gathers every model change into a single step
        // labelled Move. Each move runs in its own `project.change()`, and there are 1 to 4 of
        // them: pick(4) of 2 gives i = 2, 1, 0.
        context().history().begin();
        for (int i = int(pick(4)); i >= 0; --i) {
            auto change = project().change();
            n->setPosition(somewhere());
        }
        context().history().commit("Move");
    }
    void paste() {
        Graph* g = graph();
        if (!g) return;
        // Copying works from the context's selection, so the graph is opened and the items
        // selected before copySelection.
        context().openGraph(g->id());
        editor::select(context(), g->id(), someItems(*g));
        auto copied = editor::copySelection(context());
        if (!copied || copied->count == 0) return;
        // The copy is encoded and decoded as the clipboard would carry it, so paste sees the
        // round-tripped item. std::get throws bad_variant_access if the decoded item is not a
        // SelectionItem; that is not an Error, so it ends the run.
        auto item = editor::decodeClipboardItem(editor::encodeClipboardItem(copied->item));
        note("Paste " + QString::number(copied->count) + " items");
        try {
            editor::pasteSelection(context(), *g, std::get<editor::SelectionItem>(item),
                                   somewhere());
        } catch (const Error& e) {
            note("  failed: " + e.message());
        }
    }
    void setProperty() {
        Graph* g = graph();
        Node* n = g ? node(*g) : nullptr;
        if (!n || n->schema().properties.empty()) return;
        // Only the schema's first property is ever set.
        const PropertyDecl& property = n->schema().properties.front();
        Value value;
        // A count gets 0 to 3; any property other than count or text gets a variable id.
        if (property.id == "count") {
            value = Value(int64_t(pick(4)));
        } else if (property.id == "text") {
            value = Value(pick(2) == 0);
        } else {
            // A variable of the node's kind, or one that does not exist.
            std::vector<int64_t> ids{-1};
            for (const auto& v : project().variables())
                ids.push_back(v->id());
            for (const auto& v : g->variables())
                ids.push_back(v->id());
            value = Value(pickOf(ids));
        }
        edit("Set property of " + QString::number(n->id()),
             [&] { n->setProperty(property.id, std::move(value)); });
    }
    // Typing in an input's field: each key is an edit, merged into one step.
    void typeInField() {
        Graph* g = graph();
        Pin* p = g ? pin(*g, true) : nullptr;
        auto* input = pinAs<DataInput>(p);
        // Only inputs whose concrete type is primitive take typed values; wildcard or compound
        // types end the step.
        const BaseType* type = input ? concreteType(input->type()) : nullptr;
        if (!type || !type->isPrimitive()) return;
        // One key per pin, so every keystroke on it merges into one undo step.
        QString key = "value:" + input->ref().toString();
        // Types 1 to 3 keys.
        for (int typed = 1 + int(pick(3)); typed > 0; --typed) {
            Value value;
            switch (type->kind()) {
            case TypeKind::Int:
                value = Value(int64_t(pick(1000)));
                break;
            case TypeKind::Float:
                // A float is a pick over 8, so 13 gives 1.625.
                value = Value(double(pick(1000)) / 8);
                break;
            case TypeKind::Bool:
                value = Value(pick(2) == 0);
                break;
            default:
                value = Value(QString("text ") + QString::number(pick(100)));
            }
            // The lambda and the next keystroke look the pin up again by node and pin id, so each
            // key writes to the pin the node has now.
            int64_t nodeId = input->node()->id();
            QString pinId = input->id();
            edit(
                "Edit value " + input->ref().toString(),
                [&] {
                    if (auto* now = pinAs<DataInput>(g->node(nodeId)->input(pinId)))
                        now->setDefaultValue(std::move(value));
                },
                key);
            input = pinAs<DataInput>(g->node(nodeId)->input(pinId));
            // If the pin is gone or is no longer a DataInput, typing stops.
            if (!input) return;
        }
    }
    void rename() {
        Graph* g = graph();
        auto all = g ? items(*g) : std::vector<ItemRef>{};
        if (all.empty()) return;
        note("Rename");
        // The new name is one of ten, "Name 0" to "Name 9", so renames often repeat a name.
        editor::renameItem(context(), *g, pickOf(all), "Name " + QString::number(pick(10)));
    }
    void fold() {
        Graph* g = graph();
        if (!g) return;
        note("Fold");
        // Folds or unfolds a few items in one operation; the flag is a coin flip.
        editor::setFolded(context(), *g, someItems(*g), pick(2) == 0);
    }
    void addBox() {
        Graph* g = graph();
        if (!g) return;
        edit("Add Comment Box",
             [&] { g->createCommentBox(somewhere(), QSizeF(300, 200), "Comment"); });
    }
    // A colour drag: a stream of merged edits.
    void tintBox() {
        Graph* g = graph();
        if (!g || g->commentBoxes().empty()) return;
        auto it = g->commentBoxes().begin();
        std::advance(it, pick(g->commentBoxes().size()));
        int64_t id = it->first;
        // Sends 1 to 4 tints under a key for this box, merged into one step.
        for (int step = int(pick(3)); step >= 0; --step) {
            // A 24-bit pick is written as six zero-padded hex digits, so 255 gives "#0000ff".
            QString tint = QString("#%1").arg(pick(0x1000000), 6, 16, QChar('0'));
            edit(
                "Tint", [&] { g->editCommentBox(id)->tint = tint; }, "tint:" + QString::number(id));
        }
    }
    // Wildcards resolve along a chain and the types travel to every pin of it.
    void wildcardChain() {
        Graph* g = graph();
        if (!g) return;
        int64_t source = -1, first = -1, second = -1;
        edit("Add Strings", [&] { source = g->createNode(*schema("Strings"), somewhere())->id(); });
        edit("Add Identity",
             [&] { first = g->createNode(*schema("Identity"), somewhere())->id(); });
        edit("Add Identity",
             [&] { second = g->createNode(*schema("Identity"), somewhere())->id(); });
        // The two Identity nodes are joined before the source is attached, so the type chosen by
        // the last connection must travel through an already-connected pair.
        edit("Connect Identity → Identity", [&] {
            g->connectPins(*g->node(first)->output("out"), *g->node(second)->input("in"));
        });
        // Either output of the Strings node feeds the chain, so it resolves to whichever type that
        // output carries.
        const char* output = pick(2) == 0 ? "text" : "list";
        edit("Connect Strings → Identity", [&] {
            g->connectPins(*g->node(source)->output(output), *g->node(first)->input("in"));
        });
    }
    TypePtr someType() {
        switch (pick(4)) {
        case 0:
            return intType();
        case 1:
            return stringType();
        case 2:
            return listOf(intType());
        // A struct type over a random custom struct, or bool when the project has none.
        default:
            if (project().customStructs().empty()) return boolType();
            auto it = project().customStructs().begin();
            std::advance(it, pick(project().customStructs().size()));
            return std::make_shared<StructType>(it->second);
        }
    }
    void editVariable() {
        Graph* g = graph();
        // The project's variables, or a graph's.
        auto* list = g && pick(2) == 0 ? &g->variables() : &project().variables();
        Variable* v = list->empty() ? nullptr : pickOf(*list).get();
        // With no variable in the chosen list, the only edit is adding one; otherwise five edits
        // are equally likely.
        switch (v ? pick(5) : 0) {
        case 0:
            return editData("Add Variable", [&] {
                // The new variable goes to whichever list was chosen: an Int in the project, a
                // String in the graph.
                if (list == &project().variables())
                    project().createVariable("Variable", intType(), Value(int64_t(0)));
                else
                    g->createVariable("Local", stringType(), Value(QString()));
            });
        case 1:
            return editData("Rename Variable",
                            [&] { v->rename("Variable " + QString::number(pick(10))); });
        case 2: {
            TypePtr type = someType();
            return editData("Change Variable Type",
                            [&] { v->setType(type, type->defaultValue()); });
        }
        case 3:
            // Typing a value: merged.
            if (v->type()->kind() != TypeKind::Int) return;
            for (int typed = int(pick(3)); typed >= 0; --typed)
                editData(
                    "Set Variable Value", [&] { v->setValue(Value(int64_t(pick(100)))); },
                    "variable:" + QString::number(v->id()));
            return;
        default: {
            // The id and the choice of list are read before the edit, because the lambda removes
            // the variable `v` points to.
            int64_t id = v->id();
            bool projects = list == &project().variables();
            return editData("Delete Variable", [&] {
                if (projects)
                    project().removeVariable(id);
                else
                    g->removeVariable(id);
            });
        }
        }
    }
    void editCustomType() {
        // Half the time a struct is edited. Every struct branch returns, so the event edits below
        // run only on the other half.
        if (pick(2) == 0) {
            auto& structs = project().customStructs();
            // Adds a struct when there are none, and with odds 1 in 4 otherwise.
            if (structs.empty() || pick(4) == 0)
                return editData("Add Custom Struct", [&] { project().createCustomStruct(); });
            auto it = structs.begin();
            std::advance(it, pick(structs.size()));
            CustomStruct& s = *it->second;
            // An empty field id means the struct has no fields, and then adding one is the only
            // edit.
            QString field = s.fields().empty() ? QString() : pickOf(s.fields()).id;
            switch (field.isEmpty() ? 0 : pick(5)) {
            case 0:
                return editData("Add Field", [&] { s.addField(); });
            case 1:
                return editData("Rename Field", [&] { s.editFieldName(field, "Renamed"); });
            case 2: {
                TypePtr type = pick(2) == 0 ? intType() : stringType();
                return editData("Change Field Type", [&] { s.editFieldType(field, type); });
            }
            case 3:
                return editData("Delete Field", [&] { s.removeField(field); });
            default: {
                int64_t id = s.id();
                return editData("Delete Custom Struct", [&] { project().deleteCustomStruct(id); });
            }
            }
        }
        auto& events = project().customEvents();
        if (events.empty() || pick(4) == 0)
            return editData("Add Custom Event", [&] { project().createCustomEvent(); });
        auto it = events.begin();
        std::advance(it, pick(events.size()));
        CustomEvent& e = *it->second;
        switch (pick(4)) {
        case 0:
            return editData("Add Field", [&] { e.createField(); });
        case 1:
            return editData("Rename Custom Event", [&] { e.rename("Raid"); });
        case 2:
            if (e.fields().empty()) return;
            // The field id is captured by value when the lambda is made.
            return editData("Delete Field", [&, id = pickOf(e.fields()).id] { e.deletePin(id); });
        default: {
            int64_t id = e.id();
            return editData("Delete Custom Event", [&] { project().deleteCustomEvent(id); });
        }
        }
    }
    void editGraphs() {
        Graph* g = graph();
        // Without a graph, adding one is the only edit.
        switch (g ? pick(4) : 0) {
        case 0:
            return editData("Add Graph", [&] { project().createGraph(); });
        case 1:
            return editData("Rename Graph",
                            [&] { g->rename("Graph " + QString::number(pick(9))); });
        case 2:
            // A graph of its own: the paste of a whole graph.
            return editData("Import Graph",
                            [&] { editor::pasteGraph(core_, validateGraph(writeGraph(*g))); });
        default:
            // The last graph is never deleted.
            if (project().graphs().size() < 2) return;
            int64_t id = g->id();
            return editData("Delete Graph", [&] { project().deleteGraph(id); });
        }
    }
    void undo() {
        // Noted like the edits, so a report shows where undo and redo fell among them.
        note("Undo");
        context().history().undo();
    }
    void redo() {
        note("Redo");
        context().history().redo();
    }

    // Not owned; the caller's Choices must outlive the sequence.
    Choices& choices_;
    // Declared before `context_`, so the core is built before the context made from it and
    // destroyed after it.
    Core core_;
    std::unique_ptr<EditorContext> context_;
    QStringList done_;
};

// The project serialized to JSON text, used as a byte-for-byte snapshot.
std::string written(const Project& project) {
    return writeJson(writeProject(project));
}

} // namespace

std::optional<std::string> checkEditSequence(Choices& choices, int maxEdits) {
    Sequence sequence(choices);
    Project& project = sequence.project();
    editor::EditHistory& history = sequence.context().history();
    // Builds the report: the broken rule, its problems indented, then every step noted so far.
    auto broken = [&](const QString& rule, const QStringList& problems) {
        std::ostringstream out;
        out << rule.toStdString() << "\n";
        for (const QString& problem : problems)
            out << "  " << problem.toStdString() << "\n";
        out << "after the steps:\n";
        for (const QString& step : sequence.done())
            out << "  " << step.toStdString() << "\n";
        return out.str();
    };
    auto unsound = [&](const QString& when) -> std::optional<std::string> {
        // Any non-empty list from checkConsistency is a broken rule, reported with those problems.
        auto problems = project.checkConsistency();
        if (problems.empty()) return std::nullopt;
        return broken("unsound model " + when, QStringList(problems.begin(), problems.end()));
    };
    // Taken after the seed, so the seed itself is never undone.
    const std::string start = written(project);
    // Stops at maxEdits or when ByteChoices runs out of bytes; SeededChoices never runs out.
    for (int i = 0; i < maxEdits && !choices.exhausted(); ++i) {
        try {
            sequence.step();
        } catch (const std::exception& e) {
            return broken("an edit failed unexpectedly", {QString::fromUtf8(e.what())});
        }
        if (auto problem = unsound("after the last step")) return problem;
    }
    // Steps undone and not redone lie beyond the end: only those below it are counted.
    const std::string end = written(project);
    int steps = 0;
    // `steps` ends as the number of steps below the end of the history, which the redo loop
    // replays exactly.
    for (; history.canUndo(); ++steps) {
        history.undo();
        if (auto problem = unsound("after undo " + QString::number(steps + 1))) return problem;
    }
    // After undoing every step, the project must serialize exactly as it did after the seed.
    if (written(project) != start)
        return broken("undoing every step did not give back the start",
                      {QString::fromStdString(start), QString::fromStdString(written(project))});
    for (int i = 0; i < steps; ++i) {
        history.redo();
        if (auto problem = unsound("after redo " + QString::number(i + 1))) return problem;
    }
    // Redoing the same number of steps must give back the snapshot taken at the end of the edits.
    if (written(project) != end)
        return broken("redoing every step did not give back the end",
                      {QString::fromStdString(end), QString::fromStdString(written(project))});
    return std::nullopt;
}

} // namespace lattiscope::testing

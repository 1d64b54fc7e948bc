#pragma once

#include <QDialog>
#include <QHash>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;

namespace lattiscope {
class Core;
class DataOutput;
class Node;
class Value;
} // namespace lattiscope

namespace lattiscope::editor {

// "Simulate…" on an event node: a form of the event's outputs, filled with what its last real
// event gave (or empty values), that fires the event with the values typed. It goes through
// the node's run policy like a real one; outside a rehearsal it acts live, so that is asked
// first.
class SimulateEventDialog : public QDialog {
public:
    SimulateEventDialog(Core& core, Node& node, QWidget* parent);

private:
    void fire();

    Core& core_;
    std::weak_ptr<Node> node_;
    struct Field {
        const DataOutput* output;
        QLineEdit* edit;
    };
    std::vector<Field> fields_;
    QLabel* error_;
};

// A value as the form shows it: a text as itself, anything else as JSON.
QString fieldText(const Value& value, const DataOutput& output);
// The value typed for the output, or throws with what is wrong.
Value fieldValue(const QString& text, const DataOutput& output);

} // namespace lattiscope::editor

/*
 * Builds a form with one line edit per data output of an event node, turns the typed text back
 * into values of each output's type, and fires the node through the core with them. fieldText and
 * fieldValue are the two directions of that conversion: texts pass as plain text and every other
 * type as JSON. The dialog keeps only a weak pointer to the node, so if the node goes while the
 * dialog is open, Fire just closes the dialog.
 */
#include "editor/canvas/SimulateEventDialog.h"

#include "core/engine/Core.h"
#include "core/graph/Node.h"
#include "core/graph/Pin.h"
#include "core/values/Error.h"
#include "core/values/ValueJson.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope::editor {

QString fieldText(const Value& value, const DataOutput& output) {
    // A text value shows bare, for example hi instead of "hi" with quotes.
    if (output.type()->kind() == TypeKind::String) return value.toStringValue();
    return QString::fromStdString(boost::json::serialize(valueToJson(value, output.type())));
}

Value fieldValue(const QString& text, const DataOutput& output) {
    // Any input, even an empty one, is a valid text.
    if (output.type()->kind() == TypeKind::String) return text;
    boost::system::error_code error;
    const boost::json::value json = boost::json::parse(text.toStdString(), error);
    // The error names the output, so the user can tell which field is wrong.
    if (error)
        throw Error(output.name() + ": not a value (" + QString::fromStdString(error.message()) +
                    ")");
    return valueFromJson(json, output.type(), Misfit::Fail, output.name());
}

SimulateEventDialog::SimulateEventDialog(Core& core, Node& node, QWidget* parent)
    : QDialog(parent), core_(core), node_(node.weak_from_this()), error_(new QLabel(this)) {
    setObjectName("simulate-event");
    setWindowTitle("Simulate " + node.state().name);
    // The dialog deletes itself when closed, whether by Fire, Cancel or a vanished node.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The event's outputs, as a real one would give them:", this));
    auto* form = new QFormLayout;
    // Fields start with the last real event's values; an output without a recorded value starts
    // with its type's default.
    const QHash<QString, Value>& last = node.lastEventOutputs();
    for (const PinPtr& pin : node.io()->outputs())
        if (const auto* output = pinAs<DataOutput>(pin.get())) {
            auto* edit = new QLineEdit(this);
            edit->setObjectName("simulate-" + output->id());
            edit->setText(fieldText(last.contains(output->id()) ? last.value(output->id())
                                                                : output->type()->defaultValue(),
                                    *output));
            form->addRow(output->name(), edit);
            // fields_ keeps raw pointers to outputs owned by the node; fire() uses them only after
            // confirming the node still exists.
            fields_.push_back({output, edit});
        }
    // With no data outputs, Fire still fires the event, with no values.
    if (fields_.empty()) form->addRow(new QLabel("The event gives no values.", this));
    layout->addLayout(form);
    error_->setStyleSheet("color: #e05050;");
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* fireButton = buttons->addButton("Fire", QDialogButtonBox::AcceptRole);
    fireButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Fire runs fire() instead of accepting directly, so a bad field keeps the dialog open.
    connect(fireButton, &QPushButton::clicked, this, [this] { fire(); });
    layout->addWidget(buttons);
}

void SimulateEventDialog::fire() {
    auto node = node_.lock();
    // A node that is gone or disposed closes the dialog as cancelled.
    if (!node || node->isDisposed()) return reject();
    // The typed values override the last event's values, and any other outputs keep their last
    // values.
    QHash<QString, Value> outputs = node->lastEventOutputs();
    try {
        for (const Field& field : fields_)
            outputs.insert(field.output->id(), fieldValue(field.edit->text(), *field.output));
    } catch (const std::exception& e) {
        error_->setText(QString::fromUtf8(e.what()));
        error_->show();
        return;
    }
    // The question is asked only outside a rehearsal; any answer but Yes leaves the dialog open
    // with the typed values kept.
    if (!core_.rehearsal()->on() &&
        QMessageBox::question(this, "Fire live?",
                              "No rehearsal is on: this event runs live, and its nodes act on "
                              "OBS, chat and every other service. Fire it live?") !=
            QMessageBox::Yes)
        return;
    core_.runEventNode(*node, std::move(outputs));
    accept();
}

} // namespace lattiscope::editor

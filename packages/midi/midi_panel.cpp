/*
 * Shows the MIDI package's access state and its ports in a settings panel. A stacked layout holds
 * an asking page with a message and a button, and a ports page with an input list and an output
 * list. show picks the page from the access state and rebuilds both lists; it runs at construction
 * and again on every change the package emits.
 */
#include "packages/midi/midi_panel.h"

#include "packages/midi/midi.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>

namespace lattiscope {

namespace {

class MidiPanel : public QWidget {
public:
    MidiPanel(MidiPackage& package, QWidget* parent) : QWidget(parent), package_(package) {
        auto* pages = new QStackedLayout(this);

        auto* asking = new QWidget;
        auto* askingLayout = new QVBoxLayout(asking);
        message_ = new QLabel;
        button_ = new QPushButton;
        askingLayout->addWidget(message_);
        askingLayout->addWidget(button_);
        askingLayout->addStretch();
        // The button only starts the package's request; the panel redraws when changed() fires.
        connect(button_, &QPushButton::clicked, this, [this] { package_.requestAccess(); });
        pages->addWidget(asking);

        auto* ports = new QWidget;
        auto* grid = new QGridLayout(ports);
        grid->addWidget(new QLabel("Inputs"), 0, 0);
        grid->addWidget(new QLabel("Outputs"), 0, 1);
        inputs_ = new QListWidget;
        outputs_ = new QListWidget;
        grid->addWidget(inputs_, 1, 0);
        grid->addWidget(outputs_, 1, 1);
        pages->addWidget(ports);

        pages_ = pages;
        // Any change, of the access state or of the ports, redraws the whole panel.
        changes_ = package_.changed().connect([this] { show(); });
        show();
    }

private:
    void show() {
        using State = MidiPackage::AccessState;
        State state = package_.accessState();
        // Page 1 holds the port lists and is shown only when granted; every other state shows the
        // asking page.
        pages_->setCurrentIndex(state == State::Granted ? 1 : 0);
        message_->setText(state == State::Pending  ? "Requesting MIDI Access..."
                          : state == State::Denied ? "MIDI Access Denied "
                                                   : QString());
        message_->setVisible(state != State::NotAsked);
        button_->setText(state == State::Denied ? "Retry" : "Request MIDI Access");
        // Hidden while Pending, so the panel cannot start a second request.
        button_->setVisible(state == State::Denied || state == State::NotAsked);
        if (state == State::Granted) {
            fill(inputs_, package_.access()->inputs());
            fill(outputs_, package_.access()->outputs());
        }
    }

    static void fill(QListWidget* list, const std::vector<MidiPortPtr>& ports) {
        // Rebuilt from scratch in port order, so ports that went away drop out.
        list->clear();
        for (const auto& port : ports)
            list->addItem(port->name());
    }

    MidiPackage& package_;
    QStackedLayout* pages_;
    QLabel* message_;
    QPushButton* button_;
    QListWidget* inputs_;
    QListWidget* outputs_;
    Subscription changes_;
};

} // namespace

void registerMidiPanel(editor::PanelRegistry& panels) {
    panels.add<MidiPackage>(
        [](MidiPackage& midi, QWidget* parent) -> QWidget* { return new MidiPanel(midi, parent); });
}

} // namespace lattiscope

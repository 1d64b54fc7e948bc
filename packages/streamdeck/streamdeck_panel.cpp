#include "packages/streamdeck/streamdeck_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/streamdeck/streamdeck.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

using Phase = StreamDeckPackage::Phase;

class StreamDeckPanel : public QWidget {
public:
    StreamDeckPanel(StreamDeckPackage& package, QWidget* parent)
        : QWidget(parent), package_(package) {
        port_->setAccessibleName("Port");
        port_->setRange(0, 65535);
        port_->setValue(1880);
        start_ = editor::panelButton(this, "Start Server",
                                     [this] { package_.startServer(port_->value()); });
        auto* stopped = new QWidget;
        auto* stoppedLayout = new QVBoxLayout(stopped);
        stoppedLayout->addLayout(editor::panelRow({port_, start_}));
        stoppedLayout->addWidget(error_);
        error_->setWordWrap(true);

        auto* running = new QWidget;
        auto* runningLayout = new QVBoxLayout(running);
        runningLayout->addWidget(new QLabel("WebSocket server running"));
        runningLayout->addWidget(plugin_);
        runningLayout->addWidget(
            editor::panelButton(this, "Stop Server", [this] { package_.stop(); }));

        pages_->addWidget(stopped);
        pages_->addWidget(running);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(pages_);
        layout->addStretch(1);
        changes_ = package_.changed().connect([this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        const auto& state = package_.state();
        pages_->setCurrentIndex(state.phase == Phase::Running ? 1 : 0);
        bool starting = state.phase == Phase::Starting;
        port_->setEnabled(!starting);
        start_->setEnabled(!starting);
        start_->setText(starting ? "Starting Server..." : "Start Server");
        error_->setText(state.error);
        error_->setVisible(!state.error.isEmpty());
        plugin_->setText(package_.connected() ? "Stream Deck connected"
                                              : "No Stream Deck connected");
    }

    StreamDeckPackage& package_;
    QStackedWidget* pages_ = new QStackedWidget;
    QSpinBox* port_ = new QSpinBox;
    QPushButton* start_ = nullptr;
    QLabel* error_ = new QLabel;
    QLabel* plugin_ = new QLabel;
    Subscription changes_;
};

} // namespace

void registerStreamDeckPanel(editor::PanelRegistry& panels) {
    panels.add("Stream Deck WebSocket", [](Package& package, QWidget* parent) -> QWidget* {
        return new StreamDeckPanel(dynamic_cast<StreamDeckPackage&>(package), parent);
    });
}

} // namespace lattiscope

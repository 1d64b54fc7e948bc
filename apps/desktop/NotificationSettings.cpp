#include "apps/desktop/NotificationSettings.h"

#include "apps/desktop/DesktopNotifier.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lattiscope {

// Builds a panel with a checkbox that starts from the notifier's current setting and writes every
// toggle straight back to it, above a grey note on how notifications behave.
QWidget* notificationSettings(DesktopNotifier& notifier, QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* enabled = new QCheckBox("Desktop notifications", panel);
    enabled->setObjectName("desktop-notifications");
    enabled->setChecked(notifier.enabled());
    // The lambda holds the notifier by reference and lives as long as the panel, so the notifier
    // must outlive the panel.
    QObject::connect(enabled, &QCheckBox::toggled, panel,
                     [&notifier](bool on) { notifier.setEnabled(on); });
    // These seconds are fixed text, not read from NotificationTiming.
    auto* note = new QLabel("A failed run, or a connection down for 20 seconds, shows a "
                            "notification (one per kind every 30 seconds, with how many more). "
                            "Clicking it shows the run or the connections.",
                            panel);
    note->setWordWrap(true);
    note->setStyleSheet("color: grey;");
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(enabled);
    layout->addWidget(note);
    layout->addStretch(1);
    return panel;
}

} // namespace lattiscope

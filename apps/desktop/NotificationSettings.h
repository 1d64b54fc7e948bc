#pragma once

class QWidget;

namespace lattiscope {

class DesktopNotifier;

// The program's own entry in the Connections dialog: whether failed runs and lost connections
// are told on the desktop.
QWidget* notificationSettings(DesktopNotifier& notifier, QWidget* parent = nullptr);

} // namespace lattiscope

#include "apps/desktop/ShellDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace lattiscope {

namespace {
const char* const kJsonFilter = "JSON (*.json)";
}

std::optional<QString> NativeShellDialogs::askSavePath(const QString& suggested) {
    QString path = QFileDialog::getSaveFileName(window_, {}, suggested, kJsonFilter);
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

std::optional<QString> NativeShellDialogs::askOpenPath(const QString& folder) {
    QString path = QFileDialog::getOpenFileName(window_, {}, folder, kJsonFilter);
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

bool NativeShellDialogs::askYesNo(const QString& question) {
    return QMessageBox::question(window_, "Lattiscope", question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void NativeShellDialogs::showError(const QString& message) {
    QMessageBox::warning(window_, "Lattiscope", message);
}

} // namespace lattiscope

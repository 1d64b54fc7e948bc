/*
 * Answers the shell's questions with Qt's standard file, message and input dialogs, each over the
 * window given at construction. A cancelled file or number dialog comes back as an empty optional,
 * and askYesNo treats any answer but Yes as no.
 */
#include "apps/desktop/ShellDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace lattiscope {

namespace {
// Projects get only a .json filter; JSON lines files get a .jsonl filter plus an all-files entry,
// the two separated by Qt's double semicolon.
QString filterOf(FileKind kind) {
    return kind == FileKind::Project ? "JSON (*.json)" : "JSON lines (*.jsonl);;All files (*)";
}
} // namespace

std::optional<QString> NativeShellDialogs::askSavePath(const QString& suggested, FileKind kind) {
    QString path = QFileDialog::getSaveFileName(window_, {}, suggested, filterOf(kind));
    // QFileDialog gives an empty string when the user cancels, which becomes nullopt here.
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

std::optional<QString> NativeShellDialogs::askOpenPath(const QString& folder, FileKind kind) {
    QString path = QFileDialog::getOpenFileName(window_, {}, folder, filterOf(kind));
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

bool NativeShellDialogs::askYesNo(const QString& question) {
    return QMessageBox::question(window_, "Lattiscope", question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<int> NativeShellDialogs::askNumber(const QString& question, int initial, int lowest,
                                                 int highest) {
    bool ok = false;
    const int number =
        QInputDialog::getInt(window_, "Lattiscope", question, initial, lowest, highest, 1, &ok);
    return ok ? std::optional(number) : std::nullopt;
}

void NativeShellDialogs::showError(const QString& message) {
    QMessageBox::warning(window_, "Lattiscope", message);
}

} // namespace lattiscope

/*
 * Runs the update check as a detached coroutine and, when a verified release comes back, asks the
 * user twice: whether to overwrite the running program, then whether to restart into it. The
 * window is held through a QPointer, so a window closed while the check is still fetching ends the
 * coroutine without any question.
 */
#include "apps/desktop/UpdateOffer.h"

#include "apps/desktop/ShellWindow.h"
#include "core/engine/ExecutionContext.h"
#include "core/services/Log.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>

namespace lattiscope {

namespace {

// Replaces the program file in one rename, so a failure leaves the running version whole.
bool install(const QByteArray& file, QString& why) {
    QSaveFile program(QCoreApplication::applicationFilePath());
    // A short write counts as a failure too. A QSaveFile destroyed without commit discards its
    // temporary file, so the program file stays as it was.
    if (!program.open(QIODevice::WriteOnly) || program.write(file) != file.size()) {
        why = program.errorString();
        return false;
    }
    // Owner gets read, write and execute; group and others get read and execute. This lets the new
    // program be started again.
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                           QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!program.commit()) {
        why = program.errorString();
        return false;
    }
    return true;
}

} // namespace

void checkForUpdates(ShellWindow& window, FetchFn fetch, UpdateSource source) {
    spawnDetached([](QPointer<ShellWindow> shell, FetchFn f, UpdateSource s) -> Task<void> {
        auto release = co_await findUpdate(std::move(f), std::move(s));
        if (!release || !shell) co_return;
        ShellDialogs& dialogs = shell->dialogs();
        QString name = "Lattiscope " + release->version;
        if (!dialogs.askYesNo(name + " is available. Install it now?")) co_return;
        QString why;
        if (!install(release->file, why)) {
            qCWarning(lcModel).noquote() << "Could not install" << name << ":" << why;
            co_return;
        }
        if (!dialogs.askYesNo(name + " is installed. Restart now?")) co_return;
        // The new program is started with this run's arguments, minus the program name, before
        // this one quits.
        QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                QCoreApplication::arguments().mid(1));
        QApplication::quit();
    }(&window, std::move(fetch), std::move(source)));
}

} // namespace lattiscope

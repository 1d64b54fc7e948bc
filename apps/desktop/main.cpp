// lattiscope: the desktop application. The host runs on its own threads; the interface
// (core, packages, editor) on the main thread.

#include "apps/common/QuitOnSignals.h"
#include "apps/common/Startup.h"
#include "apps/desktop/AutosaveRestore.h"
#include "apps/desktop/DesktopNotifier.h"
#include "apps/desktop/HeaderBar.h"
#include "apps/desktop/NotificationSettings.h"
#include "apps/desktop/ShellWindow.h"
#include "apps/desktop/UpdateOffer.h"
#include "apps/desktop/WindowForwarding.h"
#include "apps/desktop/WindowKeyFilter.h"
#include "core/runs/RunHistory.h"
#include "editor/layout/ApplicationStyle.h"
#include "editor/layout/Editor.h"
#include "packages/PanelRegistration.h"
#include "packages/lattiscope/lattiscope.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>

using namespace lattiscope;

namespace {

// Saves a picture of the window once it has been laid out and painted, then quits.
void screenshotAndQuit(QWidget& window, const QString& path) {
    // The 200 ms wait is counted from the call, before app.exec starts; the exit code is 0 when
    // the PNG was written and 1 when not.
    QTimer::singleShot(200, &window, [&window, path] {
        bool saved = window.grab().save(path, "PNG");
        if (!saved) std::fprintf(stderr, "lattiscope: cannot write %s\n", qPrintable(path));
        QApplication::exit(saved ? 0 : 1);
    });
}

} // namespace

// Order matters: the data folder is claimed before any window exists, the key filter before the
// packages it feeds, the window before forwarding and notifications point at it, and the event
// loop last.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lattiscope");
    QApplication::setApplicationVersion(LATTISCOPE_VERSION);
    // Names the menu entry the window belongs to where the window system asks (Wayland).
    QGuiApplication::setDesktopFileName(LATTISCOPE_APP_ID);
    quitOnSignals(app);
    editor::applyApplicationStyle(app);
    QCommandLineParser parser;
    parser.setApplicationDescription("Lattiscope: graphs that run your live stream.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"data-dir", "Keep the autosave and settings in <folder>.", "folder"});
    parser.addOption({"screenshot", "Save a picture of the window to <file> and quit.", "file"});
    parser.addPositionalArgument("project",
                                 "A project file to open (the shown project may be "
                                 "saved first).",
                                 "[project]");
    parser.process(app);

    std::unique_ptr<Startup> startup;
    try {
        // Startup claims the data folder named by --data-dir (empty when not given) and throws
        // when it cannot; a folder held by another start arrives as DataFolderBusy.
        startup = std::make_unique<Startup>(parser.value("data-dir"));
    } catch (const std::exception& e) { // the store's errors and the system's (no threads) alike
        auto* busy = dynamic_cast<const DataFolderBusy*>(&e);
        // Only a busy folder is forwarded; when no window answers on the folder's socket, the
        // start fails with the message below like any other error.
        if (busy && bringRunningWindowForward(busy->folder())) {
            std::fprintf(stderr,
                         "lattiscope: already running on %s; its window is brought forward\n",
                         qPrintable(busy->folder()));
            return 0;
        }
        QString message = "Lattiscope cannot start: " + QString::fromUtf8(e.what());
        std::fprintf(stderr, "lattiscope: %s\n", qPrintable(message));
        // Written both to stderr and to a dialog, so the error shows whether or not there is a
        // terminal.
        QMessageBox::critical(nullptr, "Lattiscope", message);
        return 1;
    }
    // Read before the autosave is restored, so it reflects the store at launch: no saved project
    // means a first start.
    const bool firstStart = !startup->store().get("project");
    auto unreadableAutosave = restoreAutosave(startup->core(), startup->store());
    WindowKeyFilter windowKeys(startup->windowKeys()); // goes before the packages it feeds
    // Installed on the application, so it sees the events of every window until main returns.
    app.installEventFilter(&windowKeys);

    editor::PanelRegistry panels;
    registerPanels(panels);
    ShellWindow window(startup->core(), &startup->store(), panels);
    window.showAccount(startup->account(), startup->host().bridge());
    WindowForwarding forwarding(window, startup->dataFolder());
    // Each callback raises the window before showing the run or the connections, so they appear in
    // front even when the window was minimised.
    DesktopNotifier notifier(startup->core(), &startup->store(),
                             {.openRun =
                                  [&window, &core = startup->core()](uint64_t run) {
                                      bringForward(window);
                                      window.editor()->showRun(core.runs().run(run));
                                  },
                              .openConnections =
                                  [&window] {
                                      bringForward(window);
                                      window.header()->onConnections();
                                  }});
    // Added after the notifier exists, since the package's settings panel holds it by reference.
    panels.add(kLattiscopePackageName, [&notifier](Package&, QWidget* parent) {
        return notificationSettings(notifier, parent);
    });
    window.show();
    if (unreadableAutosave) window.startedWithoutTheAutosave(unreadableAutosave->message());
    const QStringList files = parser.positionalArguments();
    // A project on the command line replaces the welcome, even on a first start.
    if (firstStart && files.isEmpty()) window.welcome();
    if (!files.isEmpty())
        // Once the window shows, so the question whether to save the shown project has it.
        QTimer::singleShot(
            0, &window,
            [&window, file = QFileInfo(files.front()).absoluteFilePath()] { window.load(file); });
    // With --screenshot the update check is skipped and the program ends from the screenshot timer
    // with 0 or 1.
    if (parser.isSet("screenshot"))
        screenshotAndQuit(window, parser.value("screenshot"));
    else
        checkForUpdates(window, startup->core().fetch,
                        {ServiceAddresses::fromEnvironment()[Service::Update],
                         LATTISCOPE_UPDATE_PUBLIC_KEY, LATTISCOPE_VERSION, "linux",
                         QSysInfo::currentCpuArchitecture()});
    return app.exec();
}

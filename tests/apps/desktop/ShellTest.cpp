#include "apps/desktop/AutosaveRestore.h"
#include "apps/desktop/Examples.h"
#include "apps/desktop/HeaderBar.h"
#include "apps/desktop/ProjectPersistence.h"
#include "apps/desktop/ShellDialogs.h"
#include "apps/desktop/ShellWindow.h"
#include "core/engine/Core.h"
#include "core/file/ProjectDocument.h"
#include "core/file/ProjectReader.h"
#include "core/graph/Project.h"
#include "core/services/KeyValueStore.h"
#include "editor/layout/Editor.h"
#include "editor/settings/PanelRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// Answers the shell's questions from a script and records what was asked.
struct ScriptedDialogs : ShellDialogs {
    std::optional<QString> savePath, openPath;
    bool yes = false;
    QStringList asked;

    std::optional<QString> askSavePath(const QString& suggested, FileKind) override {
        asked << "save:" + suggested;
        return savePath;
    }
    std::optional<QString> askOpenPath(const QString& folder, FileKind) override {
        asked << "open:" + folder;
        return openPath;
    }
    bool askYesNo(const QString& question) override {
        asked << question;
        return yes;
    }
    std::optional<int> askNumber(const QString& question, int initial, int, int) override {
        asked << question;
        return initial;
    }
    void showError(const QString& message) override { asked << "error:" + message; }
};

struct ShellTest : ::testing::Test {
    QTemporaryDir dir;
    KeyValueStore store{dir.filePath("data")};
    Core core;
    ScriptedDialogs dialogs;
    editor::PanelRegistry panels;

    QString path(const QString& name) { return dir.filePath(name); }
    QString readFile(const QString& name) {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void writeFile(const QString& name, const QByteArray& text) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

} // namespace

TEST_F(ShellTest, SavingNamesTheProjectAfterTheFileAndRemembersThePath) {
    ProjectPersistence persistence(core, &store, dialogs);
    dialogs.savePath = path("stream.backup.json");
    ASSERT_TRUE(persistence.saveProject());
    EXPECT_EQ(core.project().name, "stream");
    // With no file yet the dialog starts in the home folder.
    EXPECT_EQ(dialogs.asked,
              QStringList{"save:" + QDir::home().filePath("lattiscope-project.json")});
    EXPECT_TRUE(QFile::exists(path("stream.backup.json")));

    // A plain save writes to the remembered path, also after a restart; Shift asks again.
    ProjectPersistence restarted(core, &store, dialogs);
    EXPECT_EQ(restarted.url(), path("stream.backup.json"));
    dialogs.asked.clear();
    ASSERT_TRUE(restarted.saveProject());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    dialogs.savePath.reset(); // the user cancels the save-as
    EXPECT_FALSE(restarted.saveProject(SaveMode::AskForPath));
    // Then in the project's own folder.
    EXPECT_EQ(dialogs.asked, QStringList{"save:" + path("lattiscope-project.json")});
    EXPECT_EQ(restarted.url(), path("stream.backup.json"));
}

TEST_F(ShellTest, LoadingAsksToSaveThenOpensAndFailuresChangeNothing) {
    ProjectPersistence persistence(core, &store, dialogs);
    core.project().name = "Current";

    // "No", then cancel: nothing changes.
    EXPECT_FALSE(persistence.loadProject());
    EXPECT_EQ(dialogs.asked,
              (QStringList{"Would you like to save this project?", "open:" + QDir::homePath()}));
    EXPECT_EQ(core.project().name, "Current");

    // "Yes", then the save is cancelled: the project the user wanted kept is not replaced.
    dialogs.asked.clear();
    dialogs.yes = true;
    dialogs.openPath = path("other.json");
    EXPECT_FALSE(persistence.loadProject());
    EXPECT_FALSE(dialogs.asked.contains("open:" + QDir::homePath()));
    EXPECT_EQ(core.project().name, "Current");
    dialogs.yes = false;

    // A file that cannot be loaded is told with the reader's reason, and leaves the project
    // and the path as they were.
    struct Unloadable {
        const char* text;
        const char* reason;
    };
    for (const Unloadable& file :
         {Unloadable{"{\"name\": ", ""}, Unloadable{"\x89PNG\r\n\x1a\n\x00\x01", ""},
          Unloadable{R"({"name": "X", "graphIdCounter": 0, "graphs": 7})", "graphs"}}) {
        SCOPED_TRACE(file.text);
        writeFile("broken.json", file.text);
        dialogs.openPath = path("broken.json");
        dialogs.asked.clear();
        EXPECT_FALSE(persistence.loadProject());
        ASSERT_EQ(dialogs.asked.size(), 3);
        EXPECT_TRUE(dialogs.asked[2].startsWith(
            "error:The project was not loaded: " + path("broken.json") + ": "))
            << dialogs.asked[2].toStdString();
        EXPECT_TRUE(dialogs.asked[2].contains(file.reason)) << dialogs.asked[2].toStdString();
        EXPECT_EQ(core.project().name, "Current");
        EXPECT_FALSE(persistence.url());
    }

    writeFile("other.json", R"({"name": "Other", "graphIdCounter": 0, "graphs": []})");
    dialogs.openPath = path("other.json");
    ASSERT_TRUE(persistence.loadProject());
    EXPECT_EQ(core.project().name, "Other");
    EXPECT_EQ(persistence.url(), path("other.json"));
}

// A pasted project replaces the shown one only as Load would: after the question, and never
// written over the file the shown one came from.
TEST_F(ShellTest, APastedProjectGoesTheWayOfLoad) {
    ProjectPersistence persistence(core, &store, dialogs);
    dialogs.savePath = path("stream.json");
    ASSERT_TRUE(persistence.saveProject());
    const QString saved = readFile("stream.json");
    StoredProject pasted = validateProject(
        boost::json::parse(R"({"name": "Pasted Project", "graphIdCounter": 0, "graphs": []})"));

    dialogs.asked.clear();
    ASSERT_TRUE(persistence.pasteProject(pasted));
    EXPECT_EQ(dialogs.asked, QStringList{"Would you like to save this project?"});
    EXPECT_EQ(core.project().name, "Pasted Project");
    EXPECT_FALSE(persistence.url());
    EXPECT_FALSE(store.get("currentProjectUrl"));
    EXPECT_EQ(readFile("stream.json"), saved);

    // Wanting the shown project saved and cancelling the save keeps it.
    core.project().name = "Kept";
    dialogs.yes = true;
    dialogs.savePath.reset();
    EXPECT_FALSE(persistence.pasteProject(pasted));
    EXPECT_EQ(core.project().name, "Kept");
}

// A save that cannot be written says why and leaves the name, the path and the file as they
// were (here the folder it was to go to is gone).
TEST_F(ShellTest, AFailedSaveIsShownAndChangesNothing) {
    ProjectPersistence persistence(core, &store, dialogs);
    dialogs.savePath = path("stream.json");
    ASSERT_TRUE(persistence.saveProject());
    ASSERT_EQ(core.project().name, "stream");

    dialogs.asked.clear();
    dialogs.savePath = path("unplugged/other.json");
    EXPECT_FALSE(persistence.saveProject(SaveMode::AskForPath));
    ASSERT_EQ(dialogs.asked.size(), 2);
    EXPECT_TRUE(dialogs.asked[1].startsWith("error:The project was not saved: cannot write " +
                                            path("unplugged/other.json")))
        << dialogs.asked[1].toStdString();
    EXPECT_EQ(core.project().name, "stream");
    EXPECT_EQ(persistence.url(), path("stream.json"));
    EXPECT_EQ(ProjectPersistence(core, &store, dialogs).url(), path("stream.json"));
}

TEST_F(ShellTest, AnUnreadableAutosaveIsKeptBesideTheStore) {
    store.set("project", R"({"name": "Lost work", "graphs": 7})");
    auto unreadable = restoreAutosave(core, store);
    ASSERT_TRUE(unreadable);
    QString copy = unreadable->copyPath;
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(unreadable->message().contains(copy));
    EXPECT_EQ(core.project().name, "New Project");
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), R"({"name": "Lost work", "graphs": 7})");
    EXPECT_EQ(QFileInfo(copy).dir(), QFileInfo(store.path()).dir());
    EXPECT_EQ(kept.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    QFile fixture(QString(FIXTURES_DIR) + "/showcase.json");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    store.set("project", QString::fromUtf8(fixture.readAll()));
    EXPECT_FALSE(restoreAutosave(core, store));
    EXPECT_EQ(core.project().name, "Showcase");
    ASSERT_TRUE(core.project().graph(0));
}

TEST_F(ShellTest, WindowStartsOnTheRestoredProjectAndRebuildsTheEditorOnLoad) {
    {
        ShellWindow window(core, &store, panels, std::make_unique<ScriptedDialogs>());
        EXPECT_EQ(window.windowTitle(), "Lattiscope[*]"); // "[*]": where the unsaved mark goes
        EXPECT_FALSE(window.unsaved());
        // Most of the screen, never below 800 × 600.
        const QSize screen = window.screen()->availableGeometry().size();
        EXPECT_EQ(window.size(), QSize(screen.width() * 4 / 5, screen.height() * 4 / 5)
                                     .expandedTo(QSize(800, 600))
                                     .boundedTo(screen));
        EXPECT_EQ(window.header()->findChild<QLabel*>("project-name")->text(), "New Project");
        QPointer<editor::Editor> first = window.editor();

        core.load([&](Core& c) { return c.newProject(); }); // any replacement rebuilds the editor
        EXPECT_TRUE(first.isNull());
        EXPECT_NE(window.editor(), nullptr);
        window.resize(1000, 700);
        window.close();
    }
    // The window comes back at the size it was closed with.
    ShellWindow again(core, &store, panels, std::make_unique<ScriptedDialogs>());
    EXPECT_EQ(again.size(), QSize(1000, 700));
}

// The title marks a project with changes its file does not hold, also after a restart from
// the autosave; saving or loading a file clears the mark.
TEST_F(ShellTest, TheTitleMarksChangesTheFileDoesNotHold) {
    auto window =
        std::make_unique<ShellWindow>(core, &store, panels, std::make_unique<ScriptedDialogs>());
    core.project().createGraph();
    EXPECT_TRUE(window->unsaved());
    window.reset();
    window =
        std::make_unique<ShellWindow>(core, &store, panels, std::make_unique<ScriptedDialogs>());
    EXPECT_TRUE(window->unsaved()) << "the mark went with the restart";

    auto& dialogs = static_cast<ScriptedDialogs&>(window->dialogs());
    dialogs.savePath = path("saved.json");
    window->header()->onSave(false);
    EXPECT_FALSE(window->unsaved());
    core.project().createGraph();
    ASSERT_TRUE(window->unsaved());
    window->load(path("saved.json")); // "no" to saving first
    EXPECT_FALSE(window->unsaved());
}

// Nodes whose package is not here are kept, and the user is told once which kinds they are.
TEST_F(ShellTest, TheWindowTellsWhichNodesItKeepsWithoutTheirPackage) {
    core.load(readProjectText(core, R"({"graphs": [{"id": 0, "name": "G", "nodeIdCounter": 2,
        "nodes": {"0": {"id": 0, "name": "A", "position": [0, 0], "schema": {"package": "Later", "id": "Sparkle"}, "defaultValues": {}},
                  "1": {"id": 1, "name": "B", "position": [0, 0], "schema": {"package": "Later", "id": "Sparkle"}, "defaultValues": {}}},
        "connections": []}], "graphIdCounter": 1})"));
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& told = *owned;
    ShellWindow window(core, &store, panels, std::move(owned));
    QCoreApplication::processEvents();
    ASSERT_EQ(told.asked.size(), 1);
    EXPECT_TRUE(told.asked[0].startsWith("error:Some nodes could not be loaded"))
        << told.asked[0].toStdString();
    EXPECT_TRUE(told.asked[0].contains("Later › Sparkle")) << told.asked[0].toStdString();
}

// Examples are the subfolders holding a project, titled by the project's name; the first
// folder that holds any is the one offered (the installed one before the source tree's).
TEST_F(ShellTest, ExamplesAreFoundInTheFirstFolderThatHoldsAny) {
    QDir(dir.path()).mkpath("shipped/b-named");
    QDir(dir.path()).mkpath("shipped/a-unreadable");
    QDir(dir.path()).mkpath("shipped/no-project");
    writeFile("shipped/b-named/project.json", R"({"name": "Named Example", "graphs": []})");
    writeFile("shipped/a-unreadable/project.json", "{not json");
    const std::vector<Example> found =
        findExamples({path("not-there"), path("shipped"), exampleFolders().last()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "a-unreadable");
    EXPECT_EQ(found[1].title, "Named Example");
    EXPECT_EQ(found[1].file, path("shipped/b-named/project.json"));

    // The program's own: those of the source tree here, each under its project's name.
    const std::vector<Example> shipped = findExamples(exampleFolders());
    ASSERT_FALSE(shipped.empty());
    for (const Example& example : shipped)
        EXPECT_FALSE(example.title.contains("-")) << example.file.toStdString();
}

// An example opens as Load opens a file, but as a copy: the file last used is forgotten, so
// Save asks where and never writes into the examples.
TEST_F(ShellTest, AnExampleOpensAsACopy) {
    ProjectPersistence persistence(core, &store, dialogs);
    dialogs.savePath = path("stream.json");
    ASSERT_TRUE(persistence.saveProject());
    const Example example = findExamples(exampleFolders()).front();
    QFile original(example.file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();

    dialogs.asked.clear();
    ASSERT_TRUE(persistence.openExample(example.file));
    EXPECT_EQ(dialogs.asked, QStringList{"Would you like to save this project?"});
    EXPECT_EQ(core.project().name, example.title);
    EXPECT_FALSE(persistence.url());
    EXPECT_FALSE(store.get("currentProjectUrl"));

    dialogs.asked.clear();
    dialogs.savePath.reset();
    EXPECT_FALSE(persistence.saveProject());
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_TRUE(dialogs.asked[0].startsWith("save:")) << "Save did not ask where";
    original.seek(0);
    EXPECT_EQ(original.readAll(), before);
}

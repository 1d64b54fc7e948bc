#include "apps/desktop/AutosaveRestore.h"
#include "apps/desktop/HeaderBar.h"
#include "apps/desktop/ProjectPersistence.h"
#include "apps/desktop/ShellDialogs.h"
#include "apps/desktop/ShellWindow.h"
#include "core/Core.h"
#include "core/KeyValueStore.h"
#include "core/Project.h"
#include "editor/layout/Editor.h"
#include "editor/settings/PanelRegistry.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// Answers the shell's questions from a script and records what was asked.
struct ScriptedDialogs : ShellDialogs {
    std::optional<QString> savePath, openPath;
    bool yes = false;
    QStringList asked;

    std::optional<QString> askSavePath(const QString& defaultName) override {
        asked << "save:" + defaultName;
        return savePath;
    }
    std::optional<QString> askOpenPath() override {
        asked << "open";
        return openPath;
    }
    bool askYesNo(const QString& question) override {
        asked << question;
        return yes;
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
    EXPECT_EQ(dialogs.asked, QStringList{"save:lattiscope-project.json"});
    EXPECT_TRUE(QFile::exists(path("stream.backup.json")));

    // A plain save writes to the remembered path, also after a restart; Shift asks again.
    ProjectPersistence restarted(core, &store, dialogs);
    EXPECT_EQ(restarted.url(), path("stream.backup.json"));
    dialogs.asked.clear();
    ASSERT_TRUE(restarted.saveProject());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    dialogs.savePath.reset(); // the user cancels the save-as
    EXPECT_FALSE(restarted.saveProject(SaveMode::AskForPath));
    EXPECT_EQ(dialogs.asked, QStringList{"save:lattiscope-project.json"});
    EXPECT_EQ(restarted.url(), path("stream.backup.json"));
}

TEST_F(ShellTest, LoadingAsksToSaveThenOpensAndFailuresChangeNothing) {
    ProjectPersistence persistence(core, &store, dialogs);
    core.project().name = "Current";

    // "No", then cancel: nothing changes.
    EXPECT_FALSE(persistence.loadProject());
    EXPECT_EQ(dialogs.asked, (QStringList{"Would you like to save this project?", "open"}));
    EXPECT_EQ(core.project().name, "Current");

    // A file that cannot be read leaves the project and the path as they were.
    writeFile("broken.json", "{\"name\": ");
    dialogs.openPath = path("broken.json");
    EXPECT_FALSE(persistence.loadProject());
    EXPECT_EQ(core.project().name, "Current");
    EXPECT_FALSE(persistence.url());

    writeFile("other.json", R"({"name": "Other", "graphIdCounter": 0, "graphs": []})");
    dialogs.openPath = path("other.json");
    ASSERT_TRUE(persistence.loadProject());
    EXPECT_EQ(core.project().name, "Other");
    EXPECT_EQ(persistence.url(), path("other.json"));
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
        EXPECT_EQ(window.windowTitle(), "Lattiscope");
        EXPECT_EQ(window.size(), QSize(800, 600));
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

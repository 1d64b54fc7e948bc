// The real application in a real X window, driven with real X input events (XTest): the layer
// where keys reach the focused widget the way they do for a user.

#include "EventLoop.h"
#include "FakeObsServer.h"
#include "LoopbackHttp.h"
#include "RealWindowFixture.h"
#include "TestHttpServer.h"

#include <QStandardPaths>
#include <boost/json/parse.hpp>
#include <mutex>

using namespace lattiscope;
using namespace lattiscope::testing;

TEST_F(RealWindowTest, KeysTypedInACanvasFieldBelongToTheField) {
    startOnFieldsFixture();
    // Print's field, with Format String selected: Backspace and the arrows edit the text.
    window_->click(onCanvas(kPrintField));
    window_->settle();
    window_->type("Hi");
    window_->key("BackSpace");
    window_->key("Left");
    window_->key("Right");
    window_->key("BackSpace", {"Control_L"});
    window_->type("ok");
    // Format String's own field: Backspace empties it and leaves the node alone.
    window_->click(onCanvas(kWhoField));
    window_->settle();
    window_->key("End");
    window_->key("BackSpace");
    window_->key("Left", {"Control_L"});
    window_->settle();
    quit();

    QJsonObject nodes = storedNodes();
    EXPECT_TRUE(nodes.contains("0") && nodes.contains("1") && nodes.contains("2"))
        << "a node was deleted by a key typed in a field";
    EXPECT_EQ(storedProject()["graphs"].toArray()[0].toObject()["connections"].toArray().size(), 1);
    EXPECT_EQ(storedDefault("0", "input"), "ok");
    EXPECT_EQ(storedDefault("1", "who"), "");
    EXPECT_EQ(stored("current-graph-index").value_or("0").toStdString(), "0")
        << "an arrow in a field switched tabs";
}

TEST_F(RealWindowTest, DeleteUndoAndRedoFromTheKeyboard) {
    startOnFieldsFixture();
    // Leave a field first: the shortcuts must work wherever the focus is outside a text field.
    window_->click(onCanvas(kPrintField));
    window_->type("x");
    window_->click(onCanvas(kEmptyCanvas));
    QPoint header = onCanvas(kFormatStringHeader);
    window_->click(header);
    window_->key("Delete");
    window_->settle();
    EXPECT_FALSE(shows(kPureHeader)) << "Delete did not delete the selected node";
    window_->key("z", {"Control_L"});
    window_->settle();
    EXPECT_TRUE(shows(kPureHeader)) << "Ctrl+Z did not bring the node back";
    window_->key("z", {"Control_L", "Shift_L"});
    window_->settle();
    EXPECT_FALSE(shows(kPureHeader)) << "Ctrl+Shift+Z did not delete it again";
    window_->key("z", {"Control_L"});
    window_->key("y", {"Control_L"});
    window_->settle();
    EXPECT_FALSE(shows(kPureHeader)) << "Ctrl+Y did not redo";
    quit();
    EXPECT_FALSE(storedNodes().contains("1"));
}

// A node dragged with the mouse moves on the screen and in the store; Ctrl+Z puts it back.
TEST_F(RealWindowTest, DragANodeAndUndoTheMove) {
    startOnFieldsFixture();
    QPoint header = onCanvas(kFormatStringHeader);
    QPoint origin = onCanvas({0, 0});
    window_->drag(header, header + QPoint(100, 50));
    window_->settle();
    EXPECT_EQ(onCanvas({0, 0}), origin + QPoint(100, 50)) << "the node did not follow the pointer";
    window_->key("z", {"Control_L"});
    window_->settle();
    EXPECT_EQ(onCanvas({0, 0}), origin) << "Ctrl+Z did not put the node back";
    window_->key("y", {"Control_L"});
    window_->settle();
    quit();
    QJsonArray position = storedNodes()["1"].toObject()["position"].toArray();
    ASSERT_EQ(position.size(), 2);
    EXPECT_EQ(QPointF(position[0].toDouble(), position[1].toDouble()),
              kFormatStringPosition + QPointF(100, 50));
}

// An edit from a panel is an undo step like a canvas edit: the graph list's "+" adds a graph,
// Ctrl+Z takes it away and Ctrl+Y brings it back, on the screen and in the store.
TEST_F(RealWindowTest, AGraphAddedInThePanelIsUndoneFromTheKeyboard) {
    startOnFieldsFixture();
    auto storedGraphsReach = [&](qsizetype count) {
        QDeadlineTimer deadline(10000);
        while (storedProject()["graphs"].toArray().size() != count && !deadline.hasExpired())
            QThread::msleep(20);
        return storedProject()["graphs"].toArray().size() == count;
    };
    window_->click(kAddGraphButton);
    window_->settle();
    EXPECT_TRUE(storedGraphsReach(3)) << "the + button did not add a graph";
    window_->key("z", {"Control_L"});
    window_->settle();
    EXPECT_TRUE(storedGraphsReach(2)) << "Ctrl+Z did not take the new graph away";
    window_->key("y", {"Control_L"});
    window_->settle();
    EXPECT_TRUE(storedGraphsReach(3)) << "Ctrl+Y did not bring it back";
    quit();
}

// The last edit before the program ends is in the store at the next start, however it ends.
TEST_F(RealWindowTest, TheLastEditSurvivesTheEnd) {
    for (bool byTerminate : {false, true}) {
        SCOPED_TRACE(byTerminate ? "SIGTERM" : "window closed");
        QTemporaryDir data;
        data_.swap(data);
        startOnFieldsFixture();
        window_->click(onCanvas(kPrintField));
        window_->settle();
        window_->type("Hello stream!");
        if (byTerminate) {
            window_->settle();
            app_.terminate();
            ASSERT_TRUE(app_.waitForFinished(15000));
        } else {
            quit();
        }
        EXPECT_EQ(storedDefault("0", "input"), "Hello stream!");
    }
}

// After a load, the autosave, the shown project and the remembered path agree: a restart shows
// the loaded project, and Save writes that project to its own file.
TEST_F(RealWindowTest, ALoadedProjectIsTheOneSavedAfterARestart) {
    store("project", QString::fromUtf8(fixture("showcase.json")));
    QString backup = data_.filePath("stream.backup.json");
    {
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture("fields.json"));
    }
    start();
    window_->click(kLoadButton);
    unsigned long question = window_->waitForDialog();
    ASSERT_NE(question, 0u) << "Load asked nothing";
    window_->key("Escape"); // "Would you like to save this project?": no
    ASSERT_NE(window_->waitForDialog({question}), 0u) << "no file dialog after the question";
    EXPECT_TRUE(answerFileDialog(backup, [&] {
        return stored("currentProjectUrl").value_or("").contains("stream.backup.json");
    })) << "the program did not load the file";
    window_->settle();
    quit();
    EXPECT_EQ(storedProject()["name"].toString().toStdString(), "Fields");
    EXPECT_TRUE(stored("currentProjectUrl").value_or("").contains("stream.backup.json"));

    start();
    window_->click(kSaveButton);
    window_->settle();
    quit();
    QFile saved(backup);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QJsonObject written = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_EQ(written["graphs"].toArray().size(), 2) << "Save wrote another project over the file";
    EXPECT_EQ(written["name"].toString().toStdString(), "stream"); // named from the file
}

// `lattiscope FILE` opens the file, the shown project saved first if the user wants; the
// title marks edits the file does not hold until they are saved.
TEST_F(RealWindowTest, AProjectNamedOnTheCommandLineOpensAndTheTitleMarksUnsavedEdits) {
    const QString file = data_.filePath("stream.json");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(fixture("fields.json"));
    }
    start({}, {file});
    unsigned long question = window_->waitForDialog();
    ASSERT_NE(question, 0u) << "opening a file did not offer to save the shown project";
    window_->key("Escape"); // no
    ASSERT_TRUE(waitFor(
        [&] { return stored("currentProjectUrl").value_or("").contains("stream.json"); }, 15000))
        << "the file was not opened";
    auto titleBecomes = [&](const QString& title) {
        return waitFor([&] { return window_->title() == title; }, 10000);
    };
    EXPECT_TRUE(titleBecomes("Lattiscope")) << window_->title().toStdString();
    window_->settle();
    window_->click(onCanvas(kPrintField));
    window_->settle();
    window_->type("edited");
    EXPECT_TRUE(titleBecomes("Lattiscope*")) << window_->title().toStdString();
    window_->click(onCanvas(kEmptyCanvas)); // a field keeps its own keys
    window_->settle();
    window_->key("s", {"Control_L"});
    EXPECT_TRUE(titleBecomes("Lattiscope")) << window_->title().toStdString();
    quit();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("edited"));
}

// The account page posts the account token to the running program, which then knows the user;
// also while the login dialog is minimised, as when the user turned to the browser.
TEST_F(RealWindowTest, LoggingInThroughTheAccountPage) {
    for (bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "dialog minimised" : "dialog shown");
        QTemporaryDir data;
        data_.swap(data);
        std::mutex mutex;
        std::vector<std::string> authorizations; // of the user requests the program made
        TestHttpServer service{
            [&](const TestHttpServer::Exchange& e) -> std::optional<TestHttpServer::Reply> {
                if (e.target != "/api/user") return std::nullopt;
                std::lock_guard lock(mutex);
                authorizations.push_back(e.header("authorization").value_or(""));
                return TestHttpServer::Reply{200, R"({"id":"1","email":"streamer@example.com"})"};
            }};
        uint16_t tokenPort = freeLoopbackPort();
        start({{"LATTISCOPE_ACCOUNT_URL", QString::fromStdString(service.url(""))},
               {"LATTISCOPE_ACCOUNT_TOKEN_PORT", QString::number(tokenPort)},
               {"PATH", recordingBrowserPath()},
               {"DBUS_SESSION_BUS_ADDRESS", ""}}); // secrets in the program's own store, to check
        window_->settle();
        window_->click(logInButton());
        XWindowDriver dialog(*server_);
        ASSERT_TRUE(dialog.findWindow("Browser Log In", 10000)) << "no login dialog";
        const std::string state = openAccountPage(dialog);
        ASSERT_FALSE(state.empty()) << "no account page opened with the login's value";
        QDeadlineTimer deadline(10000);
        if (minimised) {
            // Once it listens, the dialog goes away; a program that stopped listening when
            // its dialog hides has had the time to do so when the page posts.
            while (statusLine(
                       httpExchange(tokenPort, "GET /session HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
                       .empty())
                ASSERT_FALSE(deadline.hasExpired()) << "the program does not listen for the token";
            dialog.minimize();
            window_->settle();
            QThread::msleep(500);
        }
        ASSERT_TRUE(postAccountToken(tokenPort, "good-token", state))
            << "the program does not listen for the token";
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (!authorizations.empty() && authorizations.back() == "Bearer good-token") break;
            }
            ASSERT_FALSE(deadline.hasExpired()) << "the program did not look the user up";
            QThread::msleep(20);
        }
        window_->settle();
        quit();
        EXPECT_EQ(stored("lt-auth-token"), QString(R"("good-token")"));
    }
}

// Keys typed into the window run the Keyboard Inputs letter nodes; the global ones run only for
// keys typed while another program has the keyboard. Each node stores what it saw.
TEST_F(RealWindowTest, LetterKeysInTheWindowAndElsewhere) {
    store("project", QString::fromUtf8(fixture("keys.json")));
    start();
    auto storedEventually = [&](const char* key) {
        QDeadlineTimer deadline(10000);
        while (!stored(key) && !deadline.hasExpired())
            QThread::msleep(20);
        return stored(key).value_or("");
    };
    window_->key("q");
    EXPECT_EQ(storedEventually("value-window"), "q");

    window_->focusElsewhere();
    window_->key("w");
    // Host events arrive in order: once W has run, the Q typed into the window would have.
    EXPECT_EQ(storedEventually("value-global-w"), "w");
    EXPECT_FALSE(stored("value-global-q")) << "a key typed into our window ran a global node";
    window_->key("q");
    EXPECT_EQ(storedEventually("value-global-q"), "q");
    quit();
}

// The OBS panel tells the truth as the user reads it on the screen: retrying with why while
// OBS is not there, then connected by itself once OBS is up.
TEST_F(RealWindowTest, TheOBSPanelShowsAConnectionComingUpByItself) {
    if (QStandardPaths::findExecutable("tesseract").isEmpty())
        GTEST_SKIP() << "no tesseract to read the screen with";
    const uint16_t port = TestHttpServer::closedPort(); // OBS is not running yet
    store("obs-instances", QString(R"([{"url":"ws://127.0.0.1:%1/","password":null}])").arg(port));
    start();
    window_->click(kConnectionsButton);
    ASSERT_TRUE(window_->waitForDialog()) << "the Connections dialog did not open";
    window_->type("OBS"); // the package list picks its entry by name
    EXPECT_TRUE(screenSays({"Reconnecting", "refused", "Connect", "Disconnect"}))
        << lastRead_.toStdString();

    FakeObsServer obs({std::nullopt, port});
    EXPECT_TRUE(screenSays({"Connected", "last message", "Disconnect"})) << lastRead_.toStdString();
    window_->key("Escape");
    quit();
}

// A scene name field offers OBS's scenes as OBS's window lists them: the arrows and Enter take
// one, undo brings back what the field held, and a click takes another.
TEST_F(RealWindowTest, ASceneNameFieldOffersOBSsScenesToPickFrom) {
    if (QStandardPaths::findExecutable("tesseract").isEmpty())
        GTEST_SKIP() << "no tesseract to read the screen with";
    FakeObsServer obs;
    obs.answer("GetSceneList", {{"scenes", boost::json::parse(R"([{"sceneName":"Outro"},)"
                                                              R"({"sceneName":"Gameplay"},)"
                                                              R"({"sceneName":"Intro"}])")}});
    const QString address = QString("ws://127.0.0.1:%1/").arg(obs.port());
    store("obs-instances", QString(R"([{"url":"%1","password":null}])").arg(address));
    store("project",
          QString::fromUtf8(fixture("obs-choices.json")).replace("OBS_ADDRESS", address));
    store("graph-states", R"([{"id":0,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[]}])");
    store("sidebar-Project", R"(["Graphs"])");
    start();
    ASSERT_TRUE(waitFor([&] { return obs.identifiedSessions() > 0; }, 20000))
        << "the program never connected to OBS";
    auto sceneBecomes = [&](const std::string& scene) {
        return storedProjectBecomes(
            [&](const QJsonObject&) { return storedDefault("0", "sceneName") == scene; });
    };

    const std::optional<QPoint> field = whereScreenSays("Starting");
    ASSERT_TRUE(field) << "the field is not on the screen: " << lastRead_.toStdString();
    window_->click(*field);
    window_->settle();
    EXPECT_TRUE(screenSays({"Intro", "Gameplay", "Outro"})) << lastRead_.toStdString();
    window_->key("Down");
    window_->key("Down");
    window_->key("Return");
    EXPECT_TRUE(sceneBecomes("Gameplay"));

    const QPointF emptyCanvas{60, 380}; // below Format String
    window_->click(onCanvas(emptyCanvas));
    window_->key("z", {"Control_L"});
    EXPECT_TRUE(sceneBecomes("Starting")) << "undo did not bring back the field's value";

    window_->click(*field);
    window_->settle();
    const std::optional<QPoint> outro = whereScreenSays("Outro");
    ASSERT_TRUE(outro) << "no list offered: " << lastRead_.toStdString();
    window_->click(*outro);
    EXPECT_TRUE(sceneBecomes("Outro"));
    quit();
}

// An autosave that cannot be read starts an empty project, which must never be written over
// the user's file: the user is told, and Save asks where instead of writing to that file.
TEST_F(RealWindowTest, AfterAnUnreadableAutosaveSaveAsksWhereToWrite) {
    QString projectFile = data_.filePath("stream.json");
    {
        QFile file(projectFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture("fields.json"));
    }
    store("project", R"({"name": "Lost work", "graphs": 7})");
    rememberProjectFile(projectFile);
    start();
    unsigned long told = window_->waitForDialog();
    ASSERT_NE(told, 0u) << "the user was not told the autosave could not be read";
    window_->key("Return");
    window_->click(kSaveButton);
    ASSERT_NE(window_->waitForDialog({told}), 0u) << "Save did not ask where to write";
    window_->key("Escape");
    window_->settle();
    quit();
    QFile file(projectFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fixture("fields.json")) << "the user's file was overwritten";
    EXPECT_FALSE(stored("currentProjectUrl"));
}

// A Save that cannot be written says so and renames nothing: the project keeps its name and
// the remembered file, here on a drive that is no longer there.
TEST_F(RealWindowTest, AFailedSaveIsShownAndKeepsTheNameAndPath) {
    rememberProjectFile(data_.filePath("unplugged/stream.json"));
    std::optional<QString> remembered = stored("currentProjectUrl");
    startOnFieldsFixture();
    window_->click(kSaveButton);
    ASSERT_NE(window_->waitForDialog(), 0u) << "the failed save was not shown";
    window_->key("Return");
    window_->settle();
    quit();
    EXPECT_EQ(storedProject()["name"].toString().toStdString(), "Fields");
    EXPECT_EQ(stored("currentProjectUrl"), remembered);
}

// A project on the clipboard replaces the shown one only as Load does: the question first, and
// the file the shown one came from is never overwritten by the pasted one.
TEST_F(RealWindowTest, PastingAProjectAsksFirstAndKeepsTheFile) {
    if (QStandardPaths::findExecutable("xclip").isEmpty())
        GTEST_SKIP() << "no xclip to put a project on the clipboard";
    const QString projectFile = data_.filePath("stream.json");
    {
        QFile file(projectFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture("fields.json"));
    }
    rememberProjectFile(projectFile);
    QJsonObject item{{"type", "project"},
                     {"project", QJsonDocument::fromJson(fixture("showcase.json")).object()}};
    ASSERT_TRUE(setClipboard(QJsonDocument(item).toJson(QJsonDocument::Compact).toBase64()));
    startOnFieldsFixture();
    window_->click(onCanvas(kEmptyCanvas));
    window_->key("v", {"Control_L"});
    unsigned long question = window_->waitForDialog();
    ASSERT_NE(question, 0u) << "the pasted project replaced the shown one without a question";
    EXPECT_EQ(storedProject()["name"].toString().toStdString(), "Fields")
        << "replaced before the answer";
    window_->key("Escape"); // "Would you like to save this project?": no
    EXPECT_TRUE(storedProjectBecomes(
        [](const QJsonObject& project) { return project["name"].toString() == "Showcase"; }));

    // Save now asks where: the pasted project has no file of its own yet.
    window_->key("s", {"Control_L"});
    ASSERT_NE(window_->waitForDialog({question}), 0u) << "Save did not ask where to write";
    window_->key("Escape");
    window_->settle();
    quit();
    EXPECT_EQ(fileText(projectFile), fixture("fields.json")) << "the old file was overwritten";
    EXPECT_FALSE(stored("currentProjectUrl"));
}

// An undo of an edit in another graph shows that graph with what it changed: Ctrl+Z on the
// empty second graph brings back the node deleted in the first, on the screen.
TEST_F(RealWindowTest, UndoShowsTheGraphItChanges) {
    startOnFieldsFixture();
    window_->click(onCanvas(kFormatStringHeader));
    window_->key("Delete");
    window_->settle();
    ASSERT_FALSE(shows(kPureHeader));
    window_->key("Right"); // to the "Second" graph's tab
    window_->settle();
    {
        QDeadlineTimer deadline(10000);
        while (stored("current-graph-index").value_or("0") != "1" && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_EQ(stored("current-graph-index").value_or("0").toStdString(), "1")
            << "the arrow did not switch tabs";
    }
    window_->key("z", {"Control_L"});
    window_->settle();
    EXPECT_TRUE(shows(kPureHeader)) << "the undone deletion is not shown";
    quit();
    EXPECT_TRUE(storedNodes().contains("1"));
    EXPECT_EQ(stored("current-graph-index").value_or("").toStdString(), "0");
}

// Ctrl+S saves to the project's file and Ctrl+O starts a load, but not while a text field has
// the keys: there they belong to the field.
TEST_F(RealWindowTest, SaveAndLoadFromTheKeyboard) {
    const QString projectFile = data_.filePath("stream.json");
    rememberProjectFile(projectFile);
    startOnFieldsFixture();
    window_->click(onCanvas(kPrintField));
    window_->settle();
    window_->type("x");
    window_->key("s", {"Control_L"});
    window_->settle();
    EXPECT_FALSE(QFile::exists(projectFile)) << "Ctrl+S in a text field saved";

    window_->click(onCanvas(kEmptyCanvas));
    window_->key("s", {"Control_L"});
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(projectFile) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(projectFile)) << "Ctrl+S did not save";
    QJsonObject saved = QJsonDocument::fromJson(fileText(projectFile)).object();
    EXPECT_EQ(saved["graphs"]
                  .toArray()[0]
                  .toObject()["nodes"]
                  .toObject()["0"]
                  .toObject()["defaultValues"]
                  .toObject()["input"]
                  .toString()
                  .toStdString(),
              "x");

    window_->key("o", {"Control_L"});
    unsigned long question = window_->waitForDialog();
    ASSERT_NE(question, 0u) << "Ctrl+O did not start a load";
    window_->key("Escape"); // no save first
    ASSERT_NE(window_->waitForDialog({question}), 0u) << "no file dialog after the question";
    window_->key("Escape");
    window_->settle();
    quit();
}

// A first start opens on most of the screen with one graph shown, a hint on its empty canvas
// and the print output open.
TEST_F(RealWindowTest, AFirstStartShowsWhereToBegin) {
    if (QStandardPaths::findExecutable("tesseract").isEmpty())
        GTEST_SKIP() << "no tesseract to read the screen with";
    start();
    window_->settle();
    QSize size = window_->grab().size();
    EXPECT_GE(size.width(), 1000) << "the Xvfb screen is 1280 wide";
    EXPECT_GE(size.height(), 600);
    EXPECT_TRUE(screenSays({"Right-click to add a node", "Print Output", "start from an example"}))
        << lastRead_.toStdString();

    // The welcome offers the examples; one click opens a copy of one.
    auto example = whereScreenSays("Donations");
    ASSERT_TRUE(example) << "the welcome lists no examples: " << lastRead_.toStdString();
    window_->click(*example);
    ASSERT_NE(window_->waitForDialog(), 0u) << "opening asked nothing";
    window_->key("Escape"); // "Would you like to save this project?": no
    EXPECT_TRUE(waitFor(
        [&] { return storedProject()["name"].toString() == "Donations Thanked and Read Out"; },
        15000))
        << "the example was not opened";
    window_->settle();
    EXPECT_FALSE(screenSays({"start from an example"}, 1000))
        << "the welcome stays after an example opened";
    EXPECT_FALSE(stored("currentProjectUrl")) << "Save would write over the example";

    // The header's Examples menu offers the same.
    auto examples = whereScreenSays("Examples");
    ASSERT_TRUE(examples);
    unsigned long question = 0;
    EXPECT_TRUE(chooseFromMenu(
        *examples, "Cooldown", [&] { return (question = window_->waitForDialog({}, 5000)) != 0; },
        1));
    window_->key("Escape");
    EXPECT_TRUE(waitFor(
        [&] {
            return storedProject()["name"].toString() == "A Command With a Cooldown per Viewer";
        },
        15000));
    quit();
}

// Zoomed far out, a title keeps its size on the screen while its header shrinks: it is cut
// to the header instead of running over whatever lies beside it.
TEST_F(RealWindowTest, FarOutTitlesStayInTheirHeaders) {
    store("project", QString::fromUtf8(fixture("fields.json")));
    store("graph-states",
          R"([{"id":0,"translate":{"x":0,"y":0},"scale":0.2,"selectedItemIds":[]}])");
    start();
    window_->settle();
    const QRect header = pureHeader();
    ASSERT_FALSE(header.isEmpty()) << "the Format String node is not on the screen";
    const QRect beside(header.right() + 3, header.top(), 117, header.height() + 8);
    EXPECT_EQ(lightPixels(beside), 0) << "the title runs past its header";
    quit();
}

// A node deleted takes its wire with it, and the pin at the other end is drawn free again:
// here the second Print's exec input, whose wire came from the first Print.
TEST_F(RealWindowTest, APinIsDrawnFreeOnceTheNodeAtTheOtherEndIsDeleted) {
    startOnFieldsFixture("chained.json");
    window_->settle();
    // The filled triangle of a connected exec input has more light pixels than a free one's.
    const QRect input(onCanvas(kSecondPrintExecInput) - QPoint(7, 7), QSize(15, 15));
    const int connected = lightPixels(input);
    ASSERT_GT(connected, 0) << "no exec input glyph where it was looked for";
    window_->click(onCanvas(kFirstPrintHeader));
    window_->key("Delete");
    window_->settle();
    EXPECT_LT(lightPixels(input), connected * 2 / 3) << "the exec input is still drawn connected";
    quit();
    EXPECT_FALSE(storedNodes().contains("0"));
}

TEST_F(RealWindowTest, AFailingRunIsMarkedOnItsNodeListedShownAndReplayed) {
    store("project", QString::fromUtf8(fixture("runs.json")));
    store("graph-states", R"([{"id":0,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[]}])");
    store("sidebar-Project", R"(["Graphs","Runs"])");
    start();
    window_->settle();
    const QColor failedMark(239, 68, 68);
    EXPECT_FALSE(shows(failedMark));

    // The event node's menu runs it; Print cannot read the division by zero and fails. The
    // failing node is marked with its error at once, with nothing opened.
    ASSERT_TRUE(chooseFromMenu(onCanvas({60, 390}), "Run", [&] {
        return waitFor([&] { return shows(failedMark); }, 8000);
    })) << "the failing node is not marked";
    const QString screenshot = QString(OUTPUT_DIR) + "/failed-node-mark.png";
    window_->grab().save(screenshot);
    std::printf("a failed node on the canvas: %s\n", qPrintable(screenshot));
    // The Runs header counts the runs and the failed ones.
    EXPECT_TRUE(screenSays({"1 failed"})) << lastRead_.toStdString();

    // A click on the error under the node shows the run on the graph.
    auto note = whereFilled(failedMark);
    ASSERT_TRUE(note) << "the error is not under the failing node";
    window_->click(*note);
    window_->settle();
    EXPECT_TRUE(screenSays({"Esc", "leaves"})) << lastRead_.toStdString();
    EXPECT_TRUE(shows(failedMark)) << "the shown run does not mark its failing node";
    window_->grab().save(QString(OUTPUT_DIR) + "/run-on-canvas.png");

    // Replay fires the event again with the run's data: a second failed run is counted.
    auto replay = whereScreenSays("Replay");
    ASSERT_TRUE(replay);
    window_->click(*replay);
    EXPECT_TRUE(screenSays({"2 failed"})) << "Replay did not run the event again";

    // Escape over the canvas leaves the run; the replay's failure is marked, as it was not
    // looked at.
    window_->click(onCanvas({300, 100}));
    window_->key("Escape");
    window_->settle();
    EXPECT_FALSE(screenSays({"Esc", "leaves"}, 1000)) << "the run is still shown after Escape";
    EXPECT_TRUE(shows(failedMark)) << "the replay's failure is not marked";
}

TEST_F(RealWindowTest, ARunPolicyChosenForAnEventNodeShowsOnItAndIsUndone) {
    store("project", QString::fromUtf8(fixture("runs.json")));
    store(
        "graph-states",
        R"([{"id":0,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[{"type":"node","id":0}]}])");
    store("sidebar-Project", R"(["Graphs","Queues"])");
    store("sidebar-Node", R"(["Node Properties"])");
    start();
    window_->settle();
    const QColor badge(254, 240, 138);
    EXPECT_FALSE(shows(badge, 4));

    // The event node's properties offer its run policy; Queue puts its runs in a lane.
    auto mode = whereScreenSays("Parallel");
    ASSERT_TRUE(mode) << "no run policy in the event node's properties";
    window_->click(*mode);
    auto queue = whereScreenSays("Queue");
    ASSERT_TRUE(queue) << "the run policy offers no Queue";
    window_->click(*queue);
    window_->settle();
    EXPECT_TRUE(shows(badge, 4)) << "the node does not show its policy";
    EXPECT_TRUE(screenSays({"Nothing", "running"})) << "the Queues section lists no lane";
    auto policyOf = [](const QJsonObject& project) {
        return project["graphs"][0]["nodes"]["0"]["runPolicy"];
    };
    EXPECT_TRUE(storedProjectBecomes(
        [&](const QJsonObject& p) { return policyOf(p)["mode"].toString() == "queue"; }));

    // The change is one undo step.
    window_->click(onCanvas({300, 100}));
    window_->key("z", {"Control_L"});
    window_->settle();
    EXPECT_FALSE(shows(badge, 4)) << "the policy is still shown after undo";
    EXPECT_TRUE(storedProjectBecomes([&](const QJsonObject& p) {
        return policyOf(p).isUndefined() && p["graphs"][0]["nodes"]["0"].isObject();
    }));
}

// A flood of events behind one long run: the Queues section lists a screenful and counts the
// rest, and the window still answers the user at once.
TEST_F(RealWindowTest, AQueueOfAHundredThousandEventsKeepsTheWindowResponsive) {
    store("project", QString::fromUtf8(fixture("flood.json")));
    store("graph-states", R"([{"id":0,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[]}])");
    store("sidebar-Project", R"(["Graphs","Queues"])");
    start();
    window_->settle();
    // The start-up node's menu runs it: its loop raises the events at once.
    ASSERT_TRUE(chooseFromMenu(onCanvas({60, 70}), "Run", [&] { return screenSays({"more"}); }))
        << "the waiting events are not counted: " << lastRead_.toStdString();
    auto pause = whereScreenSays("Pause");
    ASSERT_TRUE(pause) << "no Pause for the lane: " << lastRead_.toStdString();
    window_->click(*pause);
    // A window that hangs under the flood would not answer before the run's hour is over.
    EXPECT_TRUE(screenSays({"Resume"})) << "the window did not answer the click";
    window_->grab().save(QString(OUTPUT_DIR) + "/queues.png");
    quit();
}

// An autosave that fails (here the data folder is moved away under the running program) shows
// in the window until one succeeds again, and quitting while it fails asks first.
TEST_F(RealWindowTest, AFailingAutosaveIsShownUntilItWorksAndQuittingAsksFirst) {
    const QString folder = data_.path(), away = data_.path() + "-away";
    startOnFieldsFixture();
    auto typeInPrintField = [&](const QString& text) {
        window_->click(onCanvas(kPrintField));
        window_->settle();
        window_->type(text);
        window_->settle();
    };
    ASSERT_TRUE(QDir().rename(folder, away));
    typeInPrintField("lost?");
    EXPECT_TRUE(screenSays({"Autosave", "failed"})) << lastRead_.toStdString();

    ASSERT_TRUE(QDir().rename(away, folder));
    typeInPrintField(" kept");
    QDeadlineTimer deadline(20000);
    while (screenSays({"Autosave", "failed"}, 0) && !deadline.hasExpired())
        QThread::msleep(200);
    EXPECT_FALSE(screenSays({"Autosave", "failed"}, 0)) << "the warning stayed";
    EXPECT_NE(storedDefault("0", "input").find("kept"), std::string::npos);

    ASSERT_TRUE(QDir().rename(folder, away));
    typeInPrintField("!");
    ASSERT_TRUE(screenSays({"Autosave", "failed"}));
    window_->close();
    unsigned long question = window_->waitForDialog();
    ASSERT_NE(question, 0u) << "quitting while the autosave fails did not ask";
    window_->key("Escape"); // no: the window stays
    window_->settle();
    EXPECT_TRUE(screenSays({"Autosave", "failed"})) << "the window went though the user said no";
    window_->close();
    ASSERT_NE(window_->waitForDialog({question}), 0u) << "the second close did not ask";
    window_->key("Return"); // yes: quit and lose the last edit
    ASSERT_TRUE(app_.waitForFinished(15000));
    ASSERT_TRUE(QDir().rename(away, folder));
}

// One program per data folder. A second desktop brings the first one's window forward and
// ends; the runner refuses a folder a desktop holds, and a desktop one the runner holds, each
// naming the program that has it.
TEST_F(RealWindowTest, OneProgramPerDataFolder) {
    const QString project = data_.filePath("empty-project.json");
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"graphIdCounter":0,"graphs":[]})");
    }
    auto launch = [&](const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", server_->displayName());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process->setProcessEnvironment(environment);
        process->start(program, QStringList{"--data-dir", data_.path()} + arguments);
        return process;
    };

    startOnFieldsFixture();
    window_->minimize();
    auto second = launch(APP_PATH, {});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().contains("its window is brought forward"));
    EXPECT_TRUE(window_->findWindow("Lattiscope")) << "the first window did not come forward";

    auto refused = launch(RUNNER_PATH, {project});
    ASSERT_TRUE(refused->waitForFinished(15000));
    EXPECT_EQ(refused->exitCode(), 1);
    QString why = QString::fromUtf8(refused->readAllStandardError());
    EXPECT_TRUE(why.contains("is in use by lattiscope (process")) << why.toStdString();
    EXPECT_TRUE(why.contains("--data-dir")) << why.toStdString();
    quit();

    auto runner = launch(RUNNER_PATH, {"--startup-delay", "0", project});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(data_.filePath("program.lock")); }, 15000));
    auto desktop = launch(APP_PATH, {});
    XWindowDriver message(*server_);
    ASSERT_TRUE(message.findWindow("Lattiscope")) << "the refusal was not shown";
    message.key("Return");
    ASSERT_TRUE(desktop->waitForFinished(15000));
    EXPECT_EQ(desktop->exitCode(), 1);
    why = QString::fromUtf8(desktop->readAllStandardError());
    EXPECT_TRUE(why.contains("is in use by lattiscope-run (process")) << why.toStdString();
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(15000));
}

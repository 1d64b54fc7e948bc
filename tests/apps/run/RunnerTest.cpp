/*
 * Runs the real runner executable as a child process and checks what it prints, how it exits and
 * what in-process fake servers receive from it. Each test prepares the shared state first: values
 * in the key-value store of the fixture's temporary data folder, variables in the fixture's
 * environment copy, and a project file. Only then does it call run, which waits for the process to
 * end, or start, which returns at once so the test can talk to a live runner over sockets, signals
 * and pipes. Exit statuses the tests rely on: 0 for a normal end, 1 for a system failure, 2 for an
 * unreadable project or scenario, 3 for a timeout and 64 for bad arguments.
 */
#include "EventLoop.h"
#include "FakeDiscord.h"
#include "FakeEventSub.h"
#include "FakeObsServer.h"
#include "FakeTwitch.h"
#include "FakeTwitchChat.h"
#include "FakeVtubeStudio.h"
#include "ScriptedHttpServer.h"
#include "SilentWav.h"
#include "TestHttpServer.h"
#include "TestWebSocketServer.h"
#include "apps/common/Startup.h"
#include "core/schemas/Package.h"
#include "core/services/KeyValueStore.h"
#include "packages/twitch/twitch.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What one finished runner left behind. exitCode stays -1 unless it is filled from a process, and
// out and err hold its whole standard output and standard error decoded as UTF-8.
struct Result {
    int exitCode = -1;
    QString out, err;
};

// Runs the real runner binary with its own data folder.
struct RunnerTest : ::testing::Test {
    // A fresh folder for each test, removed when the fixture is destroyed. Every runner gets it as
    // --data-dir, and KeyValueStore opens it directly, so values a test stores there before
    // starting a runner are what that runner reads at start.
    QTemporaryDir data;

    // Copied from the test's own environment once per test. Tests insert or remove variables
    // before calling start or run, because each QProcess takes the environment as it is at that
    // moment; later edits reach only later processes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    // `inChild` runs in the new process before the runner starts (to set its limits).
    QProcess* start(QStringList args, std::function<void()> inChild = {}) {
        // The caller owns the returned process. run and the tests hold it in std::unique_ptr, so a
        // runner still going when the test ends is killed by the QProcess destructor.
        auto* p = new QProcess();
        // The modifier runs in the forked child just before exec, so a limit it sets applies to
        // the runner and never to the test process.
        if (inChild) p->setChildProcessModifier(inChild);
        p->setProcessEnvironment(environment);
        p->setProgram(RUNNER_PATH);
        // --data-dir always comes first and the test's own arguments follow it:
        // run({"--list-nodes"}) starts RUNNER_PATH --data-dir <data path> --list-nodes.
        p->setArguments(QStringList{"--data-dir", data.path()} + args);
        // start does not wait. Callers that talk to the process call waitForStarted themselves,
        // and run waits for the end.
        p->start();
        return p;
    }
    Result run(QStringList args, std::function<void()> inChild = {}) {
        std::unique_ptr<QProcess> p(start(std::move(args), std::move(inChild)));
        // Waits at most 20 seconds. A runner still going then fails the expectation, and the exit
        // status read next is whatever QProcess reports for it.
        EXPECT_TRUE(p->waitForFinished(20000));
        // Both streams are read in one piece once the process has ended, so they are complete. The
        // braces build a Result in field order: exit code, stdout, stderr.
        return {p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
                QString::fromUtf8(p->readAllStandardError())};
    }
    // FIXTURES_DIR is a compile-time definition. fixture("empty.json") gives that folder followed
    // by "/empty.json".
    static QString fixture(const char* name) { return QString(FIXTURES_DIR) + "/" + name; }
    // Points the runner at the stand-in for Helix and the account service holding the Twitch
    // credentials, with the account's switches as the store keeps them.
    void useTwitch(const lattiscope::testing::FakeTwitch& twitch, const char* switches) {
        // Both URLs come from the FakeTwitch instance, so the runner sends account and API calls
        // to that in-process server.
        environment.insert("LATTISCOPE_ACCOUNT_URL", QString::fromStdString(twitch.accountUrl()));
        environment.insert("LATTISCOPE_TWITCH_HELIX_URL",
                           QString::fromStdString(twitch.helixUrl()));
        environment.remove("DBUS_SESSION_BUS_ADDRESS"); // secrets stay in the runner's own store
        // The switches are raw JSON keyed by account id and stored under "packages.twitch".
        // {"1001":{"chat":true}} turns on chat for account 1001. The store object is a temporary
        // and is gone at the end of this statement.
        lattiscope::KeyValueStore(data.path()).set("packages.twitch", switches);
    }
    // Writes a project made by the test into the data folder; its path.
    QString projectFile(const QString& name, const QString& json) {
        // data.filePath joins the name onto the data folder, so the project sits next to the
        // store's files and is removed along with them.
        QString path = data.filePath(name);
        QFile file(path);
        // WriteOnly truncates an existing file, and the reload test relies on that when it
        // rewrites live.json under the same name.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json.toUtf8());
        // The path is returned even when opening failed; in that case the EXPECT above has already
        // marked the test as failed.
        return path;
    }
};

} // namespace

// Each case pairs a fixture with a phrase that the runner's single error line must contain.
TEST_F(RunnerTest, ProjectsThatCannotBeReadExitWithStatusTwoAndOneLine) {
    struct Case {
        const char* file;
        const char* mentions;
    } cases[] = {
        {"missing.json", "cannot read"},
        {"truncated.json", "not valid JSON"},
    };
    for (const auto& c : cases) {
        // No --startup-delay or --exit-when-idle is given: an unreadable project ends the runner
        // before anything starts.
        Result r = run({fixture(c.file)});
        // Exit status 2 is kept for projects that cannot be read. Streaming the file name makes a
        // failing case easy to tell apart.
        EXPECT_EQ(r.exitCode, 2) << c.file;
        // Nothing may reach stdout, because stdout carries only what graphs print or actions as
        // JSON lines.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(c.mentions)) << r.err.toStdString();
        // The diagnostic log may add lines of its own (a machine without MIDI says so).
        QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        // Lines the diagnostic log writes under its "lattiscope." categories are dropped before
        // counting, so what remains must be exactly the runner's own one-line message.
        lines.removeIf([](const QString& line) { return line.startsWith("lattiscope."); });
        EXPECT_EQ(lines.size(), 1) << r.err.toStdString();
    }
    // A --timeout value that is not a number, and a call that names no project at all, are both
    // usage errors with status 64.
    EXPECT_EQ(run({"--timeout", "soon", fixture("empty.json")}).exitCode, 64);
    EXPECT_EQ(run({}).exitCode, 64);
}

// The node reference lists what the packages declare, as the editor shows it.
TEST_F(RunnerTest, ListNodesGivesEveryPackagesNodesWithTheirHelp) {
    // With --json the listing is a JSON array holding one object per package, each with a
    // "package" name and a "nodes" array.
    Result listed = run({"--list-nodes", "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonArray packages = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    // Builds the same package registry inside the test process on the same data folder, so the
    // listing is checked against what the packages declare and not against a list kept in the
    // test.
    lattiscope::Startup registry(data.path());
    const auto& declared = registry.core().packages();
    // The counts must match, and the loop compares by index, so the runner has to list the
    // packages in the registry's own order.
    ASSERT_EQ(packages.size(), qsizetype(declared.size()));
    for (size_t i = 0; i < declared.size(); ++i) {
        const QJsonObject package = packages[qsizetype(i)].toObject();
        EXPECT_EQ(package["package"].toString(), declared[i]->name());
        // Each package must list one node for every schema it declares. The package name is
        // streamed so a failure names it.
        EXPECT_EQ(package["nodes"].toArray().size(), qsizetype(declared[i]->schemas().size()))
            << declared[i]->name().toStdString();
    }
    // A node that acts, with an input and an output of each kind of description.
    auto node = [&](const QString& package, const QString& name) {
        // A linear search through the listed packages and their nodes by package name and node id.
        // When nothing matches, the lambda returns an empty object, so the checks below fail on
        // empty values instead of crashing.
        for (const auto& p : packages)
            if (p.toObject()["package"] == package)
                for (const auto& n : p.toObject()["nodes"].toArray())
                    if (n.toObject()["id"] == name) return n.toObject();
        return QJsonObject();
    };
    // The declared POST schema is kept so the listed descriptions can be compared with its own
    // text exactly.
    const lattiscope::NodeSchema* post = nullptr;
    for (const auto& p : declared)
        if (p->name() == "HTTP Requests") post = p->schema("POST");
    ASSERT_NE(post, nullptr);
    const QJsonObject listedPost = node("HTTP Requests", "POST");
    EXPECT_EQ(listedPost["name"].toString(), "POST");
    EXPECT_EQ(listedPost["description"].toString(), post->description);
    EXPECT_FALSE(post->description.isEmpty());
    // The listed flag must mark POST as acting on the world. Branch at the end of the test is the
    // counter-check: a Logic node that only decides must not carry the flag.
    EXPECT_TRUE(listedPost["actsOnWorld"].toBool());
    // One expected pin: which array it is in ("inputs" or "outputs"), its position there, and its
    // id, shown name and type name as listed.
    struct Pin {
        const char* side;
        int index;
        const char* id;
        const char* name;
        const char* type;
    } pins[] = {{"inputs", 0, "url", "URL", "String"},
                {"inputs", 1, "body", "Body", "String"},
                {"outputs", 0, "response", "Response", "String"},
                {"outputs", 1, "status", "Status", "Int"}};
    // Exactly two pins on each side, so the pins table below covers all of them.
    EXPECT_EQ(listedPost["inputs"].toArray().size(), 2);
    EXPECT_EQ(listedPost["outputs"].toArray().size(), 2);
    for (const Pin& pin : pins) {
        const QJsonObject listedPin = listedPost[pin.side].toArray()[pin.index].toObject();
        EXPECT_EQ(listedPin["id"].toString(), pin.id);
        EXPECT_EQ(listedPin["name"].toString(), pin.name);
        EXPECT_EQ(listedPin["type"].toString(), pin.type);
        // Each pin's listed description must be the one the schema gives for that pin id, and the
        // next check makes sure it is not empty.
        EXPECT_EQ(listedPin["description"].toString(), post->pinDescription(pin.id));
        EXPECT_FALSE(listedPin["description"].toString().isEmpty()) << pin.id;
    }
    EXPECT_FALSE(node("Logic", "Branch")["actsOnWorld"].toBool());

    // As text, the same nodes under their packages' headings.
    Result text = run({"--list-nodes"});
    ASSERT_EQ(text.exitCode, 0);
    // Without --json the listing is Markdown text: a "## " heading per package and a "### "
    // heading per node, each followed by a blank line.
    EXPECT_TRUE(text.out.contains("## HTTP Requests\n\n### GET\n\n"))
        << text.out.left(2000).toStdString();
    // A node that acts carries " (acts on the world)" in its heading, and its description follows
    // after the blank line, ended by a newline.
    EXPECT_TRUE(text.out.contains("### POST (acts on the world)\n\n" + post->description + "\n"));
}

TEST_F(RunnerTest, ExitsWhenIdleOrWhenTimedOut) {
    // --startup-delay 0 starts the project at once. --exit-when-idle ends the runner with 0 once
    // there is nothing left to do, which for an empty project is right after the start.
    Result idle = run({"--startup-delay", "0", "--exit-when-idle", fixture("empty.json")});
    EXPECT_EQ(idle.exitCode, 0) << idle.err.toStdString();
    // An empty project prints nothing.
    EXPECT_TRUE(idle.out.isEmpty());
    // Without --exit-when-idle the empty project would keep running. --timeout 100 ends it, and
    // that ending reports status 3.
    EXPECT_EQ(run({"--timeout", "100", fixture("empty.json")}).exitCode, 3);
}

// A start-up failure from the system rather than from the project ends with its message and
// a failure status, not an abort. Here no thread can be made: every new thread would ask for
// a stack of a tebibyte.
TEST_F(RunnerTest, AStartUpFailureOfTheSystemEndsWithItsMessage) {
    Result r = run({fixture("empty.json")}, [] {
        // rlim_t(1) << 40 is 1,099,511,627,776 bytes. It is set as both the soft and the hard
        // stack limit, and only in the child, by way of the process modifier.
        const rlimit huge{rlim_t(1) << 40, rlim_t(1) << 40};
        setrlimit(RLIMIT_STACK, &huge);
    });
    // Status 1 marks a failure of the system rather than of the project. A crash would leave a
    // signal and no such status.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // The message keeps the runtime's own text after the "cannot start:" prefix.
    EXPECT_TRUE(r.err.contains("cannot start: Failed building the Runtime")) << r.err.toStdString();
}

// Whether the process has a handler installed for the signal (from /proc).
bool catches(qint64 pid, int signal) {
    // Reads the Linux per-process status file. If it cannot be opened, for example because the
    // process is gone, the function answers false.
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    // A status file with no SigCgt line also counts as not caught.
    return false;
}

TEST_F(RunnerTest, TerminationIsClean) {
    std::unique_ptr<QProcess> p(start({fixture("empty.json")}));
    ASSERT_TRUE(p->waitForStarted());
    // Polls every 5 ms, for at most 10 seconds, until the runner has installed its SIGTERM
    // handler. A signal sent earlier would meet the default action and end the process abnormally.
    // If the deadline passes the signal is sent anyway, and the checks below then fail.
    QDeadlineTimer deadline(10000);
    while (!catches(p->processId(), SIGTERM) && !deadline.hasExpired())
        p->waitForFinished(5);
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
    // A normal exit with status 0 shows the handler ran and the runner left its loop by itself; a
    // process killed by the signal reports a crash exit instead.
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(RunnerTest, SaveToUpgradesAnOlderFileAndKeepsUnknownNodes) {
    // The saved copy is written into the data folder, so it is removed with it.
    QString target = data.path() + "/stream.backup.json";
    // --save-to writes the loaded project in the current file form to the target. The run ends by
    // itself with status 0 even though no idle or timeout option is given.
    Result r = run({"--save-to", target, fixture("older-form.json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString saved = QString::fromUtf8(file.readAll());
    // The saved text is indented by four spaces and writes "name" before "graphIdCounter", so a
    // save always begins with the same text.
    EXPECT_TRUE(saved.startsWith("{\n    \"name\": \"stream\",\n    \"graphIdCounter\": 1,"))
        << saved.left(80).toStdString();
    // Node positions are written as arrays with one number per line, at the indentation of their
    // nesting depth.
    EXPECT_TRUE(saved.contains("\"position\": [\n                        10,"));
    // A node whose package the runner does not have is written back as it was read.
    EXPECT_TRUE(saved.contains("Not Installed")) << "the unknown node is kept as stored";
    EXPECT_TRUE(saved.contains("\"input\": \"exec\"")) << "its connection record is kept";
    // The log still reports that some nodes were kept without their packages, so a user learns the
    // file holds nodes that cannot run.
    EXPECT_TRUE(r.err.contains("kept without their packages")) << r.err.toStdString();
    // A boolean default value in the older file is still a JSON true after the upgrade.
    EXPECT_TRUE(saved.contains("\"condition\": true"));
}

// No saved project carries a secret the store holds or a file brought: every example and
// fixture the suite runs is saved with the runner's secrets in its store, and a bot an older
// file chose by its token is saved by its id.
TEST_F(RunnerTest, SavedProjectsCarryNoSecret) {
    lattiscope::testing::FakeDiscord discord;
    // One bot, id "500" named "lattibot", whose token is "bot-token".
    discord.addBot({"500", "lattibot"}, "bot-token");
    environment.insert("LATTISCOPE_ACCOUNT_URL", QString::fromStdString(discord.accountUrl()));
    environment.insert("LATTISCOPE_DISCORD_API_URL", QString::fromStdString(discord.apiUrl()));
    environment.remove("DBUS_SESSION_BUS_ADDRESS"); // secrets stay in the runner's own store
    {
        // The store lives only inside this block, so it is gone before any runner opens the same
        // folder.
        lattiscope::KeyValueStore store(data.path());
        // The store holds one credential of each kind the runner keeps: a bot token, an instance
        // password, an API key and the account token.
        store.set("packages.discord", R"({"bots":{"500":{"token":"bot-token"}}})");
        store.set("obs-instances", R"([{"url":"ws://127.0.0.1:9","password":"obs-s3cret"}])");
        store.set("ChatGptKey", R"("sk-openai-s3cret")");
        store.set("lt-auth-token", R"("account-s3cret")");
    }
    // Besides the values stored above, the list holds one more string that the store never
    // receives, so finding it could only mean a project file carried it through.
    const QStringList secrets{"bot-token", "NTAx.GxYz", "obs-s3cret", "sk-openai-s3cret",
                              "account-s3cret"};
    QStringList projects;
    // Every .json file directly in the two folders, examples first and then fixtures. Subfolders
    // are not entered.
    for (const QString& folder : {QString(EXAMPLES_DIR), QString(FIXTURES_DIR)})
        for (const QFileInfo& file : QDir(folder).entryInfoList({"*.json"}, QDir::Files))
            projects << file.filePath();
    int saved = 0;
    for (const QString& project : projects) {
        QString target = data.filePath("saved-" + QFileInfo(project).fileName());
        // Each project is saved to its own "saved-" file in the data folder.
        Result r = run({"--save-to", target, project});
        QFile file(target);
        // Status 2 means the file is no project, like the truncated fixture, and a missing output
        // file means nothing was saved. Both are skipped rather than counted as failures.
        if (r.exitCode == 2 || !file.open(QIODevice::ReadOnly)) continue; // not a readable project
        ++saved;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString& secret : secrets)
            EXPECT_FALSE(text.contains(secret))
                << project.toStdString() << " holds " << secret.toStdString();
        // This fixture chooses its bots by token. Saved, it must name both bots by their ids, 500
        // and 501, instead.
        if (project.endsWith("discord-bot-by-token.json")) {
            EXPECT_TRUE(text.contains(R"("sourceId": "500")")) << text.toStdString();
            EXPECT_TRUE(text.contains(R"("sourceId": "501")")) << text.toStdString();
        }
    }
    // At least five projects must really have been saved, so the checks above cannot pass by
    // skipping every file.
    EXPECT_GE(saved, 5) << "the examples and fixtures were saved";
}

TEST_F(RunnerTest, PrintsWhatTheGraphsPrintInOrder) {
    // The project starts at once and the runner ends once nothing is left to do.
    Result r = run({"--startup-delay", "0", "--exit-when-idle", fixture("prints.json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // stdout is compared byte for byte, in order and with the last newline. The expected text is
    // built from UTF-8 so that non-ASCII output would compare correctly.
    EXPECT_EQ(r.out, QString::fromUtf8("x-y {done}\nSTRASSE\n0.30000000000000004\n"));
}

TEST_F(RunnerTest, ListsMapsAndJsonWorkEndToEnd) {
    Result r = run({"--startup-delay", "0", "--exit-when-idle", fixture("collections.json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The collection graphs print "c" and then "true".
    EXPECT_EQ(r.out, "c\ntrue\n");
    // "Data not found" must not appear in the log, so no lookup in those graphs failed on its way
    // to the printed result.
    EXPECT_FALSE(r.err.contains("Data not found")) << r.err.toStdString();
}

TEST_F(RunnerTest, HttpNodesReachALocalServer) {
    // A local HTTP server started by the test; its URL is put into the project below.
    lattiscope::testing::TestHttpServer server;
    // Started runs GET, then Print with the response, then a second Print with the status. The
    // status goes through Int to String because Print takes text. %1 becomes the URL of /missing
    // on the test server.
    QString project =
        QString(R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 5,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "GET", "position": [0, 0], "schema": {"package": "HTTP Requests", "id": "GET"}, "defaultValues": {"url": "%1"}},
        "2": {"id": 2, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}},
        "3": {"id": 3, "name": "Status", "position": [0, 0], "schema": {"package": "Utils", "id": "Int to String"}, "defaultValues": {}},
        "4": {"id": 4, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 1, "output": "exec"}, "to": {"node": 2, "input": "exec"}},
        {"from": {"node": 1, "output": "response"}, "to": {"node": 2, "input": "input"}},
        {"from": {"node": 2, "output": "exec"}, "to": {"node": 4, "input": "exec"}},
        {"from": {"node": 1, "output": "status"}, "to": {"node": 3, "input": "int"}},
        {"from": {"node": 3, "output": "string"}, "to": {"node": 4, "input": "input"}}]}]})")
            .arg(QString::fromStdString(server.url("/missing")));
    // The project is written into the data folder, so it is removed with the rest.
    QString path = projectFile("http.json", project);
    Result r = run({"--startup-delay", "0", "--exit-when-idle", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Both Prints must run in order: first the body the server gave for /missing, then its status,
    // 404.
    EXPECT_EQ(r.out, "missing\n404\n");
}

TEST_F(RunnerTest, RunNodeFiresAnEventNodeOnceByHand) {
    // A second temporary folder, separate from the data folder; the project file lives there.
    QTemporaryDir files;
    QString project = files.filePath("greet.json");
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The custom event named "greet" passes its eventKey into the "s" input of the format
        // string "got [{s}]", and the result is printed.
        file.write(R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 3,
      "nodes": {
        "0": {"id": 0, "name": "On Greet", "position": [0, 0], "schema": {"package": "Utils", "id": "Custom Event"}, "defaultValues": {"inName": "greet"}},
        "1": {"id": 1, "name": "Format", "position": [0, 0], "schema": {"package": "Utils", "id": "Format String"}, "defaultValues": {}, "properties": {"string": "got [{s}]"}},
        "2": {"id": 2, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 2, "input": "exec"}},
        {"from": {"node": 0, "output": "eventKey"}, "to": {"node": 1, "input": "s"}},
        {"from": {"node": 1, "output": ""}, "to": {"node": 2, "input": "input"}}]}]})");
    }
    // A reference names graph and node with a colon, by name or by id; "0:0" is graph 0, node 0. A
    // node that is not an event, and a graph that does not exist, are usage errors with status 64
    // and no output.
    struct Case {
        const char* reference;
        int exitCode;
        const char* out;
    } cases[] = {
        {"Main:On Greet", 0, "got []\n"}, // each output's default before any event came
        {"0:0", 0, "got []\n"},
        {"Main:Print", 64, ""}, // not an event node
        {"Other:0", 64, ""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the reference into every failure message inside the loop.
        SCOPED_TRACE(c.reference);
        Result r =
            run({"--startup-delay", "0", "--exit-when-idle", "--run-node", c.reference, project});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // Fired by hand, the eventKey output still holds its default, an empty string, which
        // leaves "got []".
        EXPECT_EQ(r.out.toStdString(), c.out);
    }
}

TEST_F(RunnerTest, TraceAppendsEachFinishedRunAsOneJsonLine) {
    // The greet project again, but with Print taking the fixed text "hello".
    QString project = projectFile(
        "greet.json",
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
      "nodes": {
        "0": {"id": 0, "name": "On Greet", "position": [0, 0], "schema": {"package": "Utils", "id": "Custom Event"}, "defaultValues": {"inName": "greet"}},
        "1": {"id": 1, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {"input": "hello"}}},
      "connections": [{"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}}]}]})");
    QString trace = data.filePath("runs.jsonl");
    // Two runs write to the same trace file; the second must append its line and keep the first.
    for (int i = 0; i < 2; ++i) {
        Result r = run({"--startup-delay", "0", "--exit-when-idle", "--run-node", "Main:On Greet",
                        "--trace", trace, project});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // In Qt's permission flags, 0x0070 covers the group's read, write and execute bits and 0x0007
    // the others'. The mask 0x0077 must be clear, so only the owner has any access.
    QFile file(trace);
    // Its lines hold chat text and graph values: only the user may read them.
    EXPECT_EQ(file.permissions() & 0x0077, 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting two newline-ended lines on '\n' gives three parts, and the last part is empty.
    ASSERT_EQ(lines.size(), 3) << "two lines, each ended";
    EXPECT_TRUE(lines[2].isEmpty());
    for (int i = 0; i < 2; ++i) {
        // Each line parses as one JSON object by itself.
        auto run = boost::json::parse(lines[i].toStdString()).as_object();
        EXPECT_EQ(run.at("graph").as_int64(), 0);
        EXPECT_EQ(run.at("graphName").as_string(), "Main");
        // "event" is the id of the node that started the run, and "eventName" its schema name
        // ("Custom Event"), not the title "On Greet" given in the project.
        EXPECT_EQ(run.at("event").as_int64(), 0);
        EXPECT_EQ(run.at("eventName").as_string(), "Custom Event");
        EXPECT_EQ(run.at("status").as_string(), "finished");
        EXPECT_FALSE(run.contains("error"));
        // "ms" is the run's duration and must not be negative.
        EXPECT_GE(run.at("ms").as_int64(), 0);
        // "start" must parse as an ISO 8601 time with milliseconds.
        EXPECT_TRUE(
            QDateTime::fromString(QString::fromStdString(std::string(run.at("start").as_string())),
                                  Qt::ISODateWithMs)
                .isValid());
        // One step for each node that ran, in order: the event node 0 first, then Print. The event
        // step carries its outputs as an object.
        const auto& steps = run.at("steps").as_array();
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].at("node").as_int64(), 0);
        EXPECT_EQ(steps[1].at("name").as_string(), "Print");
        EXPECT_TRUE(steps[0].at("outputs").is_object());
    }

    Result help = run({"--help"});
    // --help lists the option as "--trace FILE".
    EXPECT_TRUE(help.out.contains("--trace FILE")) << help.out.toStdString();
    // A trace path in a folder that does not exist ends the runner at start with status 1 and the
    // message; no idle option is needed.
    Result unwritable = run({"--trace", data.filePath("no/such/folder/runs.jsonl"), project});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains("cannot write the trace")) << unwritable.err.toStdString();
}

// A trace that reaches the file-size limit (as a full disk would) keeps only whole lines: the
// run that does not fit is left out and said in the log, and the runner goes on.
TEST_F(RunnerTest, ATraceThatCannotTakeALineKeepsOnlyWholeLines) {
    QString project = projectFile(
        "greet.json",
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
      "nodes": {
        "0": {"id": 0, "name": "On Greet", "position": [0, 0], "schema": {"package": "Utils", "id": "Custom Event"}, "defaultValues": {"inName": "greet"}},
        "1": {"id": 1, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {"input": "hello"}}},
      "connections": [{"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}}]}]})");
    QStringList args{"--startup-delay", "0",       "--exit-when-idle",          "--run-node",
                     "Main:On Greet",   "--trace", data.filePath("runs.jsonl"), project};
    // The first run has no size limit. It creates the store's files and writes one trace line,
    // whose size is then the length of a line.
    ASSERT_EQ(run(args).exitCode, 0); // the store and the first line, without a limit
    QFile trace(data.filePath("runs.jsonl"));
    const qint64 line = trace.size();
    // A line is over 100 bytes, so half a line is a margin that absorbs small differences in the
    // length of later lines, such as their durations.
    ASSERT_GT(line, 100);
    // Room for one more line and half of the next; the store's files are smaller.
    const rlim_t limit = rlim_t(std::max<qint64>(3 * line - line / 2, 256 * 1024));
    // Where the next run's line will start. With a 300-byte line: 262144 - 300 - 150 = 261694.
    const qint64 padded = qint64(limit) - line - line / 2;
    ASSERT_TRUE(trace.open(QIODevice::Append));
    // The file already holds one line, so the filler is padded - line - 1 bytes of 'x' plus a
    // newline. In the example it takes the file from 300 to 261694 bytes.
    trace.write(QByteArray(padded - line - 1, 'x') + '\n'); // a filler line up to there
    trace.close();
    // Runs in each limited child and caps the size of every file it writes, the trace included, at
    // the limit.
    auto limited = [limit] {
        rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size); // SIGXFSZ stays as it is: the runner ignores it
    };
    // The first limited run's line ends at padded + line, half a line under the limit. The second
    // run's line would cross the limit, so it is left out and reported, and the run still ends
    // with 0.
    for (int i = 0; i < 2; ++i) {
        Result r = run(args, limited);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("a run was left out of the trace"), i == 1) << r.err.toStdString();
    }
    // The QFile is reopened with the same name for reading.
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    QByteArray text = trace.readAll();
    // The first limited run's line is in whole, the second's not at all.
    ASSERT_TRUE(text.endsWith("}\n"));
    // Searching from size - 2 skips the final newline and finds the one that ends the line before;
    // adding 1 gives the start of the last line.
    const qsizetype lastStart = text.lastIndexOf('\n', text.size() - 2) + 1;
    // The last line starts right after the filler, so it is the first limited run's line and no
    // part of the second run's line was written.
    EXPECT_EQ(lastStart, padded);
    auto last = boost::json::parse(text.sliced(lastStart).trimmed().toStdString());
    EXPECT_EQ(last.at("status").as_string(), "finished");
}

// SIGHUP reads the project file again: a good file replaces the running project, a broken
// one leaves it running and the log says why.
TEST_F(RunnerTest, AHangUpReloadsTheProjectFileOrKeepsTheRunningOne) {
    // Listening on port 0 lets the system pick a free port; closing the probe leaves that port
    // free for the runner.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    quint16 port = probe.serverPort();
    probe.close();
    // "wsPorts" is a JSON array of the ports the WebSocket Server package listens on.
    lattiscope::KeyValueStore(data.path()).set("wsPorts", QString("[%1]").arg(port));
    // Each text a client sends is answered (echo) or printed (print).
    auto graph = [](const char* out, const char* input) {
        // Builds the project: %1 is the schema fragment of node 1 and %2 the input that receives
        // the client's text. %3 adds a port connection only when that input is "data", which is
        // the case for WSS Emit, so the answer goes back through the same port.
        return QString(
                   R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
          "nodes": {
            "0": {"id": 0, "name": "In", "position": [0, 0], "schema": {"package": "WebSocket Server", "id": "WSS Event"}, "defaultValues": {}},
            "1": {"id": 1, "name": "Out", "position": [0, 0], "schema": {"package": %1}, "defaultValues": {}}},
          "connections": [{"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
                          {"from": {"node": 0, "output": "data"}, "to": {"node": 1, "input": "%2"}}%3]}]})")
            .arg(
                out, input,
                QString(input) == "data"
                    ? R"(, {"from": {"node": 0, "output": "port"}, "to": {"node": 1, "input": "port"}})"
                    : "");
    };
    // The project the runner starts with answers each text.
    const QString echo = graph(R"("WebSocket Server", "id": "WSS Emit")", "data");
    // The project written later prints each text.
    const QString print = graph(R"("Utils", "id": "Print")", "input");
    QString project = projectFile("live.json", echo);

    // No --exit-when-idle: the runner keeps serving until the test ends it.
    std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", project}));
    ASSERT_TRUE(runner->waitForStarted());
    QWebSocket client;
    std::vector<QString> answers;
    QObject::connect(&client, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { answers.push_back(text); });
    // Opens a connection again whenever the last attempt failed, because the runner's server may
    // not be listening yet. Gives up after 15 seconds.
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            if (client.state() == QAbstractSocket::UnconnectedState)
                client.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
            return client.state() == QAbstractSocket::ConnectedState;
        },
        15000));
    // The echo project answers this one text.
    client.sendTextMessage("echoed");
    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return answers.size() == 1; }));

    QString err;
    // Rewrites live.json in place, then sends SIGHUP. The wait collects stderr into err until
    // either outcome of the reload shows, and err keeps that text for the checks that follow.
    auto hangUpAfterWriting = [&](const QString& text) {
        projectFile("live.json", text);
        ::kill(pid_t(runner->processId()), SIGHUP);
        return lattiscope::testing::waitFor([&] {
            err += QString::fromUtf8(runner->readAllStandardError());
            return err.contains("reloaded") || err.contains("kept the running project");
        });
    };
    ASSERT_TRUE(hangUpAfterWriting(print)) << err.toStdString();
    // The log names the reloaded project by its path.
    EXPECT_TRUE(err.contains("lattiscope-run: reloaded " + project)) << err.toStdString();
    client.sendTextMessage("printed");
    // The print project writes the client's text to stdout as one line.
    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return runner->canReadLine(); }));
    EXPECT_EQ(runner->readLine(), "printed\n");

    err.clear();
    // An unfinished array cannot be parsed, so this reload must fail.
    ASSERT_TRUE(hangUpAfterWriting(R"({"graphs": [)")) << err.toStdString();
    // The reason follows the path after a colon and a space.
    EXPECT_TRUE(err.contains("lattiscope-run: kept the running project: " + project + ": "))
        << err.toStdString();
    client.sendTextMessage("still printed");
    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return runner->canReadLine(); }));
    // The print project is still the one running after the failed reload.
    EXPECT_EQ(runner->readLine(), "still printed\n");
    // Only the first text came back: after the reload no node answered, and the failed reload did
    // not bring back the echo project.
    EXPECT_EQ(answers, std::vector<QString>{"echoed"});
    // On Unix, terminate sends SIGTERM.
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(10000));
}

// A datagram socket standing in for the service manager's: bound to a path, or to an abstract
// name when the address starts with '@', as NOTIFY_SOCKET names them.
struct NotifySocket {
    // The address as NOTIFY_SOCKET gives it: a file path, or a name starting with '@' for the
    // abstract namespace.
    QByteArray address;
    // Non-blocking, so received() can drain the socket without waiting; SOCK_CLOEXEC keeps the
    // descriptor out of the runner the test starts.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QStringList messages;

    explicit NotifySocket(QByteArray name) : address(std::move(name)) {
        // Zero-filled, so a path address keeps the terminating NUL that the length below counts.
        sockaddr_un bound{};
        bound.sun_family = AF_UNIX;
        std::memcpy(bound.sun_path, address.constData(), size_t(address.size()));
        const bool abstract = address.startsWith('@');
        // For an abstract name the '@' becomes a leading NUL byte: "@name" is bound as NUL
        // followed by "name".
        if (abstract) bound.sun_path[0] = '\0';
        // The address length covers the family field and the name. A path adds one byte for its
        // NUL, an abstract name adds none; for "@name" it is offsetof(sun_path) + 5.
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size()) +
                                     (abstract ? 0 : 1));
        // A failed bind fails the test, and the address is streamed to name it.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&bound), length), 0) << address.data();
    }
    // Closing the descriptor also frees an abstract name; a path's file stays in the data folder.
    ~NotifySocket() { ::close(fd); }
    // The messages so far, those that have just arrived included.
    const QStringList& received() {
        char datagram[4096];
        // recv returns -1 once nothing more is waiting, which ends the loop. Each datagram is kept
        // as one message, such as "READY=1".
        for (ssize_t n; (n = ::recv(fd, datagram, sizeof datagram, 0)) > 0;)
            messages << QString::fromUtf8(datagram, n);
        return messages;
    }
    // Counts messages equal to the given text. Each call drains the socket first.
    qsizetype count(const char* message) { return received().count(message); }
};

// Under a service manager the runner says when the project runs, reloads and stops, and feeds
// the watchdog from its event loop only when the manager asked that of this very process.
TEST_F(RunnerTest, TellsTheServiceManagerItsStateAndFeedsItsWatchdog) {
    // The runner starts through a shell that names the watchdog's pid the way the manager
    // does: the pid the runner's program then runs in ($$, kept by exec), or another one.
    struct Case {
        // Each case names itself, gives the socket address, the shell script that starts the
        // runner, and whether the watchdog must be fed.
        const char* what;
        QByteArray socket;
        const char* shell;
        bool fed;
    } cases[] = {
        {"a path, no pid named", data.filePath("notify").toUtf8(), R"(exec "$0" "$@")", true},
        {"an abstract name, the runner's pid",
         "@lattiscope-run-test-" + QByteArray::number(::getpid()),
         R"(export WATCHDOG_PID=$$; exec "$0" "$@")", true},
        {"the watchdog meant for another process", data.filePath("notify-other").toUtf8(),
         R"(export WATCHDOG_PID=1; exec "$0" "$@")", false},
    };
    // Removed from the inherited environment, so only a case's shell can name a watchdog pid.
    environment.remove("WATCHDOG_PID");
    // The watchdog interval in microseconds: 400000 is 0.4 seconds.
    environment.insert("WATCHDOG_USEC", "400000");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new socket for each case, closed at the end of its iteration. NOTIFY_SOCKET below
        // points the runner at it.
        NotifySocket manager(c.socket);
        environment.insert("NOTIFY_SOCKET", c.socket);
        auto runner = std::make_unique<QProcess>();
        runner->setProcessEnvironment(environment);
        // In sh -c the first argument after the script becomes $0 (RUNNER_PATH) and the rest
        // become $@. exec replaces the shell with the runner in the same process, so the pid that
        // $$ gave the shell is the runner's.
        runner->start("/bin/sh", {"-c", c.shell, RUNNER_PATH, "--data-dir", data.path(),
                                  "--startup-delay", "0", fixture("empty.json")});
        ASSERT_TRUE(runner->waitForStarted());
        using lattiscope::testing::waitFor;
        // READY=1 is sent once, when the project runs. On timeout, everything received so far is
        // joined into the message.
        ASSERT_TRUE(waitFor([&] { return manager.count("READY=1") == 1; }, 15000))
            << manager.received().join(" | ").toStdString();
        // Fed, it is fed again and again; not fed, five intervals pass without a word.
        EXPECT_EQ(waitFor([&] { return manager.count("WATCHDOG=1") >= 3; }, c.fed ? 15000 : 1000),
                  c.fed);

        ::kill(pid_t(runner->processId()), SIGHUP);
        // SIGHUP reloads the project, and the runner reports ready a second time afterwards.
        ASSERT_TRUE(waitFor([&] { return manager.count("READY=1") == 2; }, 15000));
        ::kill(pid_t(runner->processId()), SIGTERM);
        ASSERT_TRUE(runner->waitForFinished(10000));
        // The runner ends its loop on SIGTERM and exits with 0.
        EXPECT_EQ(runner->exitCode(), 0);
        QStringList states = manager.received();
        states.removeAll("WATCHDOG=1");
        // Without the watchdog messages, the state messages come in this exact order: ready,
        // reloading, ready again, stopping.
        EXPECT_EQ(states, QStringList({"READY=1", "RELOADING=1", "READY=1", "STOPPING=1"}));
        if (!c.fed) {
            // When the watchdog named another process, not even one feeding may have been sent.
            EXPECT_EQ(manager.count("WATCHDOG=1"), 0);
        }
    }
}

// A graph that answers every text with the same text, served by the runner to any client.
// Each message is echoed twice, 300 ms apart. Run at once, the runs of two messages sent
// together interleave; queued on their event node, each run ends before the next starts.
TEST_F(RunnerTest, EchoGraphsAnswerWebSocketClientsAsTheirEventsRunPolicySays) {
    // Each case gives a fixture, the texts the client sends, and the answers expected in the order
    // they arrive.
    struct Case {
        const char* project;
        std::vector<QString> sent, answers;
    } cases[] = {
        {"echo.json", {"one", "two", "straße"}, {"one", "two", "straße"}},
        {"queued-echo.json", {"a", "b"}, {"a", "a", "b", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        // A free port for each case, found the same way as in the reload test.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        quint16 port = probe.serverPort();
        probe.close();
        lattiscope::KeyValueStore(data.path())
            .set("wsPorts", QString("[%1]").arg(port)); // started at registration

        // The echo fixture comes from the fixtures folder; no idle option is given, so it keeps
        // serving.
        std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", fixture(c.project)}));
        ASSERT_TRUE(runner->waitForStarted());
        QWebSocket client;
        std::vector<QString> answers;
        QObject::connect(&client, &QWebSocket::textMessageReceived,
                         [&](const QString& text) { answers.push_back(text); });
        ASSERT_TRUE(lattiscope::testing::waitFor(
            [&] {
                if (client.state() == QAbstractSocket::UnconnectedState)
                    client.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
                return client.state() == QAbstractSocket::ConnectedState;
            },
            15000));
        // All texts are sent one right after another, so their runs overlap unless the event node
        // queues them.
        for (const QString& text : c.sent)
            client.sendTextMessage(text);
        // The wait stops at the expected number of answers; the order is checked separately below.
        ASSERT_TRUE(
            lattiscope::testing::waitFor([&] { return answers.size() == c.answers.size(); }));
        EXPECT_EQ(answers, c.answers);
        runner->terminate();
        EXPECT_TRUE(runner->waitForFinished(10000));
    }
}

namespace {

// A start-up graph that switches the scene of the OBS instance at the address.
QString obsSceneProject(const QString& url) {
    // The OBS Instance resource names the instance by its URL as sourceId, the same URL under
    // which the test keeps the instance in the store.
    return QString(R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 3,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Switch", "position": [0, 0], "schema": {"package": "OBS Websocket", "id": "Set Current Program Scene"}, "defaultValues": {"sceneName": "Live"}},
        "2": {"id": 2, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {"input": "switched"}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 1, "output": "exec"}, "to": {"node": 2, "input": "exec"}}]}],
      "resources": [{"type": {"pkg": "OBS Websocket", "name": "OBS Instance"},
                     "entry": {"items": [{"id": 0, "name": "OBS", "sourceId": "%1"}], "default": 0}}]})")
        .arg(url);
}

// A start-up graph that looks a Twitch user up, prints the name and sends an announcement.
QString twitchAnnouncementProject() {
    // The Twitch Account resource picks account 1001 by its id as sourceId.
    return R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 5,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "User", "position": [0, 0], "schema": {"package": "Twitch Events", "id": "Get User By Login"}, "defaultValues": {"login": "streamer"}},
        "2": {"id": 2, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}},
        "3": {"id": 3, "name": "Announce", "position": [0, 0], "schema": {"package": "Twitch Events", "id": "Send Announcement"}, "defaultValues": {"announcement": "We are live!", "color": {"variant": "default"}}},
        "4": {"id": 4, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {"input": "announced"}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 1, "output": "exec"}, "to": {"node": 2, "input": "exec"}},
        {"from": {"node": 1, "output": "displayName"}, "to": {"node": 2, "input": "input"}},
        {"from": {"node": 2, "output": "exec"}, "to": {"node": 3, "input": "exec"}},
        {"from": {"node": 3, "output": "exec"}, "to": {"node": 4, "input": "exec"}}]}],
      "resources": [{"type": {"pkg": "Twitch Events", "name": "Twitch Account"},
                     "entry": {"items": [{"id": 0, "name": "Twitch", "sourceId": "1001"}], "default": 0}}]})";
}

} // namespace

TEST_F(RunnerTest, AStartUpGraphSwitchesTheSceneOfTheStoredOBSInstance) {
    // The fake server is told to answer requests of this type.
    lattiscope::testing::FakeObsServer obs;
    obs.answer("SetCurrentProgramScene");
    QString url = QString::fromStdString(obs.url());
    // The instance is stored by URL with a null password.
    lattiscope::KeyValueStore(data.path())
        .set("obs-instances", QString(R"([{"url":"%1","password":null}])").arg(url));
    QString project = obsSceneProject(url);
    QString path = projectFile("obs.json", project);
    // The start-up delay leaves the instance time to connect, as it does for users.
    Result r = run({"--startup-delay", "1500", "--exit-when-idle", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "switched\n") << r.err.toStdString();
    // Exactly one request reached the server, and it carries the scene name from the node's
    // default.
    ASSERT_EQ(obs.requests().size(), 1u);
    EXPECT_EQ(obs.requests()[0].type, "SetCurrentProgramScene");
    EXPECT_EQ(obs.requests()[0].data, (boost::json::object{{"sceneName", "Live"}}));
}

// A start-up graph looks a Twitch user up and sends an announcement as the account enabled in
// the store, against stand-ins for Helix and the account service named by the environment.
TEST_F(RunnerTest, AStartUpGraphGetsAUserAndSendsAnAnnouncementOnTwitch) {
    // The fake is built with the runner's own Twitch client id.
    lattiscope::testing::FakeTwitch twitch(lattiscope::twitchClientId().toStdString());
    // Links account 1001 with login "streamer" and display name "Streamer".
    twitch.link({"1001", "streamer", "Streamer"});
    // The account is stored with no switch turned on.
    useTwitch(twitch, R"({"1001":{}})");
    QString path = projectFile("twitch.json", twitchAnnouncementProject());
    // The start-up delay leaves the account time to load, as it does for users.
    Result r = run({"--startup-delay", "1500", "--exit-when-idle", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Streamer\nannounced\n") << r.err.toStdString();
    // stderr must not contain the text "tok-".
    EXPECT_FALSE(r.err.contains("tok-"));
    auto calls = twitch.takeCalls();
    ASSERT_EQ(calls.size(), 3u); // the account's own user, the lookup, the announcement
    // calls[0] is the account's own user, so the lookup is calls[1]. It must carry only the login
    // as its query.
    EXPECT_EQ(calls[1].route(), "GET /users");
    EXPECT_EQ(calls[1].query,
              (std::vector<std::pair<std::string, std::string>>{{"login", "streamer"}}));
    EXPECT_EQ(calls[2].route(), "POST /chat/announcements");
    // The project's color {"variant": "default"} is sent as "primary".
    EXPECT_EQ(calls[2].body,
              (boost::json::object{{"message", "We are live!"}, {"color", "primary"}}));
}

// The same two graphs rehearsed: the scene switch and the announcement never reach OBS or
// Twitch (the stand-ins see only reads), each says what it would have done as a JSON line on
// stdout, and the reading node stays live.
TEST_F(RunnerTest, ARehearsalReachesNoPeerWithAnythingThatActs) {
    lattiscope::testing::FakeObsServer obs;
    const QString url = QString::fromStdString(obs.url());
    lattiscope::testing::FakeTwitch twitch(lattiscope::twitchClientId().toStdString());
    twitch.link({"1001", "streamer", "Streamer"});
    useTwitch(twitch, R"({"1001":{}})");
    lattiscope::KeyValueStore(data.path())
        .set("obs-instances", QString(R"([{"url":"%1","password":null}])").arg(url));

    // --rehearse runs the graph but keeps actions from reaching anything outside.
    Result r = run({"--rehearse", "--startup-delay", "1500", "--exit-when-idle",
                    projectFile("obs.json", obsSceneProject(url))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // GoogleTest builds the streamed failure text only when a check fails, so front() is reached
    // only when the list is not empty.
    EXPECT_TRUE(obs.requests().empty()) << obs.requests().front().type;
    // stdout holds one JSON object per would-be action. With one action here, the whole output
    // parses as that object.
    const QJsonObject switched = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(switched["action"].toString(), "Set Current Program Scene") << r.out.toStdString();
    EXPECT_EQ(switched["args"].toObject()["sceneName"].toString(), "Live");
    EXPECT_TRUE(r.err.contains("switched\n")) << "prints go to stderr in a rehearsal";

    r = run({"--rehearse", "--startup-delay", "1500", "--exit-when-idle",
             projectFile("twitch.json", twitchAnnouncementProject())});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Every call that did reach the fake server must be a GET; the announcement's POST stays out.
    for (const auto& call : twitch.takeCalls())
        EXPECT_TRUE(call.route().starts_with("GET ")) << call.route();
    const QJsonObject announced = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(announced["action"].toString(), "Send Announcement") << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Streamer\nannounced\n")) << "the lookup stayed live";
}

// A start-up graph asks OpenAI (a stand-in named by LATTISCOPE_OPENAI_URL) and prints the
// answer as it streams in, then the whole answer.
TEST_F(RunnerTest, AChatCompletionStreamsFromTheStandInIntoPrintNodes) {
    // Builds one server-sent event: a "data: " line holding a chat completion chunk with the given
    // delta and finish_reason, followed by a blank line.
    auto chunk = [](const std::string& delta, const std::string& finish) {
        return R"(data: {"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":)" +
               delta + R"(,"finish_reason":)" + finish + "}]}\n\n";
    };
    // Any other target, or a request without the stored key as Bearer token, gets 401 and no
    // stream.
    lattiscope::testing::ScriptedHttpServer openAi([&](const auto& request, int) {
        lattiscope::testing::ScriptedHttpServer::Reply reply;
        if (request.target != "/v1/chat/completions" ||
            request.header("authorization") != "Bearer sk-runner") {
            reply.status = 401;
            return reply;
        }
        reply.headers = {{"Content-Type", "text/event-stream"}};
        // Two chunks carry text, a third with an empty delta carries "stop", and "data: [DONE]"
        // ends the stream.
        std::string stream = chunk(R"({"content":"Good"})", "null") +
                             chunk(R"({"content":" luck"})", "null") + chunk("{}", "\"stop\"") +
                             "data: [DONE]\n\n";
        // Two characters past where " luck" begins, so the cut falls after " l" inside the second
        // chunk's text.
        size_t cut = stream.find(" luck") + 2; // inside the second chunk's text
        // The pieces go out separately, so the runner must join a chunk split across two reads.
        reply.pieces = {stream.substr(0, cut), stream.substr(cut)};
        return reply;
    });
    // The base URL ends in /v1, and the node adds /chat/completions to it.
    environment.insert("LATTISCOPE_OPENAI_URL", QString::fromStdString(openAi.url("/v1")));
    environment.remove("DBUS_SESSION_BUS_ADDRESS"); // the key stays in the runner's own store
    // The key is stored as a JSON string.
    lattiscope::KeyValueStore(data.path()).set("ChatGptKey", R"("sk-runner")");
    // Ask's stream output goes through the Break Scope "Partial" into one Print for every partial
    // answer; its complete output goes through "Whole" into a second Print.
    QString project =
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 6,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Ask", "position": [0, 0], "schema": {"package": "OpenAi", "id": "ChatGPT Message"}, "defaultValues": {"message": "Wish me luck"}},
        "2": {"id": 2, "name": "Partial", "position": [0, 0], "schema": {"package": "Utils", "id": "Break Scope"}, "defaultValues": {}},
        "3": {"id": 3, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}},
        "4": {"id": 4, "name": "Whole", "position": [0, 0], "schema": {"package": "Utils", "id": "Break Scope"}, "defaultValues": {}},
        "5": {"id": 5, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 1, "output": "stream"}, "to": {"node": 2, "input": ""}},
        {"from": {"node": 2, "output": ""}, "to": {"node": 3, "input": "exec"}},
        {"from": {"node": 2, "output": "stream"}, "to": {"node": 3, "input": "input"}},
        {"from": {"node": 1, "output": "complete"}, "to": {"node": 4, "input": ""}},
        {"from": {"node": 4, "output": ""}, "to": {"node": 5, "input": "exec"}},
        {"from": {"node": 4, "output": "response"}, "to": {"node": 5, "input": "input"}}]}]})";
    QString path = projectFile("chat.json", project);
    Result r = run({"--startup-delay", "0", "--exit-when-idle", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The stream prints the answer so far after each text chunk, "Good" and then "Good luck", and
    // the complete output prints the whole answer once more. The chunk with the empty delta prints
    // nothing.
    EXPECT_EQ(r.out, "Good\nGood luck\nGood luck\n") << r.err.toStdString();
    // The key must not appear in stderr.
    EXPECT_FALSE(r.err.contains("sk-runner"));
    // Exactly one request reached the server.
    ASSERT_EQ(openAi.requests().size(), 1u);
}

// A graph plays a file and reacts to its end; without a sound device the player's fake sink
// still plays it in real time.
TEST_F(RunnerTest, AGraphPlaysAFileAndReactsToItsEnd) {
    QString sound = data.filePath("chime.wav");
    // Writes a silent WAV file with the length 200 given to the helper.
    ASSERT_TRUE(lattiscope::testing::writeSilentWav(sound, 200));
    // Started plays the file with id "chime" at volume 40. The separate Audio Stopped Playing
    // event prints the id of the sound that ended.
    QString project =
        QString(R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 4,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Play", "position": [0, 0], "schema": {"package": "Audio", "id": "Play Audio File"}, "defaultValues": {"file": "%1", "id": "chime", "volume": 40}},
        "2": {"id": 2, "name": "Ended", "position": [0, 0], "schema": {"package": "Audio", "id": "Audio Stopped Playing"}, "defaultValues": {}},
        "3": {"id": 3, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 2, "output": "exec"}, "to": {"node": 3, "input": "exec"}},
        {"from": {"node": 2, "output": "id"}, "to": {"node": 3, "input": "input"}}]}]})")
            .arg(sound);
    QString path = projectFile("audio.json", project);

    // No --exit-when-idle: the runner must stay up until playback ends and the end event fires.
    std::unique_ptr<QProcess> p(start({"--startup-delay", "0", path}));
    QString out;
    QDeadlineTimer deadline(15000);
    // Reads stdout in 100 ms steps until a whole line has arrived, 15 seconds have passed or the
    // runner has ended.
    while (!out.contains('\n') && !deadline.hasExpired() && p->state() != QProcess::NotRunning)
        if (p->waitForReadyRead(100)) out += QString::fromUtf8(p->readAllStandardOutput());
    // Exactly one line with the id of the sound that stopped. On failure, stderr is shown.
    EXPECT_EQ(out, "chime\n") << p->readAllStandardError().toStdString();
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    // The runner ends on terminate with status 0.
    EXPECT_EQ(p->exitCode(), 0);
}

// A start-up graph triggers a hotkey on the VTube Studio instance the store names; the
// plugin is approved on the way (the stand-in hands out its token).
TEST_F(RunnerTest, AStartUpGraphTriggersAVtubeStudioHotkey) {
    lattiscope::testing::FakeVtubeStudio vts;
    // The fake answers hotkey requests with its own hotkey data.
    vts.answer("HotkeyTriggerRequest", {{"hotkeyID", "wave-id"}});
    QString url = QString::fromStdString(vts.url());
    // The instance is kept in the store by URL with a null password, and the project below names
    // it by the same URL.
    lattiscope::KeyValueStore(data.path())
        .set("vtube-studio-instances", QString(R"([{"url":"%1","password":null}])").arg(url));
    QString path = projectFile(
        "vtube.json",
        QString(R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 3,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Wave", "position": [0, 0], "schema": {"package": "VTube Studio", "id": "Execute Hotkey"}, "defaultValues": {"id": "Wave"}},
        "2": {"id": 2, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {"input": "waved"}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 1, "output": "exec"}, "to": {"node": 2, "input": "exec"}}]}],
      "resources": [{"type": {"pkg": "VTube Studio", "name": "VTube Studio Instance"},
                     "entry": {"items": [{"id": 0, "name": "VTS", "sourceId": "%1"}], "default": 0}}]})")
            .arg(url));
    // The start-up delay leaves the instance time to connect and be approved.
    Result r = run({"--startup-delay", "1500", "--exit-when-idle", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "waved\n") << r.err.toStdString();
    // Requests before the last one belong to connecting and approving; only the last is checked.
    auto requests = vts.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().type, "HotkeyTriggerRequest");
    // The hotkey is asked for by the text of the node's "id" input; the fake's answer data is not
    // checked here.
    EXPECT_EQ(requests.back().data, (boost::json::object{{"hotkeyID", "Wave"}}));
}

// A donation from a stand-in Socket API starts a graph that makes a stand-in Speaker.bot
// read out the donor's message.
TEST_F(RunnerTest, ADonationIsReadOutBySpeakerBot) {
    using lattiscope::testing::TestWebSocketServer;
    // The first callback answers each incoming message with an empty reply, and the second gives
    // the frames each new connection receives first; the last two fields are left empty and 0.
    TestWebSocketServer socketApi{TestWebSocketServer::Options{
        [](int, const std::string&) { return TestWebSocketServer::Reply{}; },
        [](int) {
            return std::vector<std::string>{
                R"(0{"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":5000})", "40"};
        },
        {},
        0}};
    // Receives what the runner sends to be spoken.
    TestWebSocketServer speakerBot;
    {
        lattiscope::KeyValueStore store(data.path());
        // The token is stored as a JSON string.
        store.set("streamlabsToken", R"("token")");
        // "SpeakerBotPort" holds the whole URL of the receiving server as a JSON string.
        store.set("SpeakerBotPort", "\"" + QString::fromStdString(speakerBot.url()) + "\"");
    }
    // The runner connects to the first server through this URL.
    environment.insert("LATTISCOPE_STREAMLABS_SOCKET_URL",
                       QString::fromStdString(socketApi.url("")));
    environment.remove("DBUS_SESSION_BUS_ADDRESS"); // the token stays in the runner's own store
    QString path = projectFile(
        "donation.json",
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
      "nodes": {
        "0": {"id": 0, "name": "Donation", "position": [0, 0], "schema": {"package": "Streamlabs", "id": "Streamlabs Donation"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Speak", "position": [0, 0], "schema": {"package": "SpeakerBot", "id": "SpeakerBot Speak"}, "defaultValues": {"voice": "Brian"}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 0, "output": "message"}, "to": {"node": 1, "input": "message"}}]}]})");
    std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", path}));
    // Donations come until Speaker.bot hears one: both connections open on their own time.
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            // One donation event each round; its message text is what must be spoken.
            socketApi.sendToAll(R"(42["event",{"type":"donation","message":[{"name":"bob",)"
                                R"("amount":"5","message":"Thanks for the stream!"}]}])");
            // Each round waits 200 ms for something to arrive, and the outer wait repeats rounds
            // for up to 15 seconds.
            return lattiscope::testing::waitFor([&] { return !speakerBot.received().empty(); },
                                                200);
        },
        15000))
        << runner->readAllStandardError().toStdString();
    // The exact JSON sent: the voice from the node's default, the donor's message, and fixed "id"
    // and "request" fields.
    EXPECT_EQ(
        speakerBot.received().front(),
        R"({"voice":"Brian","message":"Thanks for the stream!","id":"Lattiscope","request":"Speak"})");
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(10000));
}

// A follow on a stand-in EventSub socket starts the account's "User Followed" graph; the
// account's EventSub switch in the store connects it at start.
TEST_F(RunnerTest, AFollowOnEventSubStartsAGraph) {
    lattiscope::testing::FakeTwitch twitch(lattiscope::twitchClientId().toStdString());
    // Account 1001 is linked in the fake, and its store switch turns EventSub on.
    twitch.link({"1001", "streamer", "Streamer"});
    lattiscope::testing::FakeEventSub eventSub;
    useTwitch(twitch, R"({"1001":{"eventsub":true}})");
    // The runner opens its EventSub session at this URL.
    environment.insert("LATTISCOPE_TWITCH_EVENTSUB_URL", QString::fromStdString(eventSub.url()));
    QString path = projectFile(
        "follow.json",
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
      "nodes": {
        "0": {"id": 0, "name": "Followed", "position": [0, 0], "schema": {"package": "Twitch Events", "id": "User Followed"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Print", "position": [0, 0], "schema": {"package": "Utils", "id": "Print"}, "defaultValues": {}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 0, "output": "username"}, "to": {"node": 1, "input": "input"}}]}],
      "resources": [{"type": {"pkg": "Twitch Events", "name": "Twitch Account"},
                     "entry": {"items": [{"id": 0, "name": "Twitch", "sourceId": "1001"}], "default": 0}}]})");
    std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", path}));
    QString out;
    int follows = 0;
    // Follows come until one is printed: the session and the node's listener get ready in
    // their own time. Each has its own message id, or it would count as a repeat.
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            // Each notification gets its own message id: "follow-1", then "follow-2", and so on.
            eventSub.server.sendToAll(lattiscope::testing::FakeEventSub::notification(
                "channel.follow",
                R"({"user_id":"42","user_login":"fan","user_name":"Fan","broadcaster_user_id":"1001",)"
                R"("broadcaster_user_login":"streamer","broadcaster_user_name":"Streamer",)"
                R"("followed_at":"2026-01-01T10:00:00.1Z"})",
                "follow-" + std::to_string(++follows)));
            // Waits up to 200 ms for output and keeps everything read so far in out.
            runner->waitForReadyRead(200);
            out += QString::fromUtf8(runner->readAllStandardOutput());
            return out.contains('\n');
        },
        20000))
        << runner->readAllStandardError().toStdString();
    // The node's username output carries the follower's display name, which Print writes first.
    EXPECT_TRUE(out.startsWith("Fan\n")) << out.toStdString();
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(10000));
}

// The chat of the account whose chat switch is on answers "!ping" with "pong" in the channel
// the project names, and nothing else.
TEST_F(RunnerTest, AChatGraphAnswersPingWithPong) {
    lattiscope::testing::FakeTwitch twitch(lattiscope::twitchClientId().toStdString());
    twitch.link({"1001", "streamer", "Streamer"});
    // The fake chat accepts a login only with the token the fake account service holds for account
    // 1001.
    lattiscope::testing::FakeTwitchChat chat(
        [&](const std::string& token) { return token == twitch.tokenOf("1001"); });
    // The chat switch of account 1001 is turned on in the store.
    useTwitch(twitch, R"({"1001":{"chat":true}})");
    environment.insert("LATTISCOPE_TWITCH_CHAT_URL", QString::fromStdString(chat.url()));
    QString path = projectFile(
        "ping.json",
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 4,
      "nodes": {
        "0": {"id": 0, "name": "Said", "position": [0, 0], "schema": {"package": "Twitch Events", "id": "Chat Message"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Is Ping", "position": [0, 0], "schema": {"package": "Utils", "id": "Equal"}, "defaultValues": {"two": "!ping"}},
        "2": {"id": 2, "name": "Branch", "position": [0, 0], "schema": {"package": "Logic", "id": "Branch"}, "defaultValues": {}},
        "3": {"id": 3, "name": "Answer", "position": [0, 0], "schema": {"package": "Twitch Events", "id": "Send Chat Message"}, "defaultValues": {"message": "pong"}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 2, "input": "exec"}},
        {"from": {"node": 0, "output": "message"}, "to": {"node": 1, "input": "one"}},
        {"from": {"node": 1, "output": "equal"}, "to": {"node": 2, "input": "condition"}},
        {"from": {"node": 2, "output": "true"}, "to": {"node": 3, "input": "exec"}}]}],
      "resources": [{"type": {"pkg": "Twitch Events", "name": "Twitch Account"},
                     "entry": {"items": [{"id": 0, "name": "Twitch", "sourceId": "1001"}], "default": 0}},
                    {"type": {"pkg": "Twitch Events", "name": "Twitch Channel"},
                     "entry": {"items": [{"id": 0, "name": "Mine", "value": "Streamer"}], "default": 0}}]})");
    std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", path}));
    // The channel resource gives "Streamer", and the runner must join it as "#streamer" before any
    // message is sent.
    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return chat.joined("#streamer"); }, 20000))
        << runner->readAllStandardError().toStdString();
    // Lines come until one is answered: the node's listener gets ready in its own time.
    using Chat = lattiscope::testing::FakeTwitchChat;
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            // Each round sends a line that must not be answered and one that must.
            chat.toChannel("#streamer", Chat::privmsg({}, "fan", "#streamer", "hello"));
            chat.toChannel("#streamer", Chat::privmsg({}, "fan", "#streamer", "!ping"));
            // Gives the runner up to 100 ms each round; the loop ends at the first message sent
            // back.
            runner->waitForReadyRead(100);
            return !chat.sent().empty();
        },
        20000))
        << runner->readAllStandardError().toStdString();
    // Every message sent must be "pong" to "#streamer", so "hello" got no answer.
    for (const Chat::Sent& sent : chat.sent())
        EXPECT_EQ(sent, (Chat::Sent{"#streamer", "pong"}));
    // The first chat login used account 1001's token.
    EXPECT_EQ(chat.logins().at(0).token, twitch.tokenOf("1001"));
    // stderr must not contain "tok-".
    EXPECT_FALSE(runner->readAllStandardError().contains("tok-"));
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(10000));
}

// A message in the stand-in Discord starts a graph that answers it in the same channel, as
// the bot whose Gateway switch is on in the store.
TEST_F(RunnerTest, AMessageOnDiscordIsAnswered) {
    lattiscope::testing::FakeDiscord discord;
    // One bot, id "500" with token "bot-token".
    discord.addBot({"500", "lattibot"}, "bot-token");
    environment.insert("LATTISCOPE_ACCOUNT_URL", QString::fromStdString(discord.accountUrl()));
    environment.insert("LATTISCOPE_DISCORD_API_URL", QString::fromStdString(discord.apiUrl()));
    environment.insert("LATTISCOPE_DISCORD_GATEWAY_URL",
                       QString::fromStdString(discord.gatewayUrl()));
    environment.remove("DBUS_SESSION_BUS_ADDRESS"); // secrets stay in the runner's own store
    // The bot's Gateway switch is on, so the runner connects it at start.
    lattiscope::KeyValueStore(data.path())
        .set("packages.discord", R"({"bots":{"500":{"token":"bot-token","gateway":true}}})");
    QString path = projectFile(
        "discord.json",
        R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
      "nodes": {
        "0": {"id": 0, "name": "Message", "position": [0, 0], "schema": {"package": "Discord", "id": "Discord Message"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Answer", "position": [0, 0], "schema": {"package": "Discord", "id": "Send Discord Message"}, "defaultValues": {"message": "pong", "everyone": false}}},
      "connections": [
        {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
        {"from": {"node": 0, "output": "channelId"}, "to": {"node": 1, "input": "channelId"}}]}],
      "resources": [{"type": {"pkg": "Discord", "name": "Discord Bot"},
                     "entry": {"items": [{"id": 0, "name": "Bot", "sourceId": "500"}], "default": 0}}]})");
    std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", path}));
    std::vector<lattiscope::testing::FakeDiscord::Call> answers;
    // Messages come until one is answered: the Gateway and the node's listener get ready in
    // their own time.
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            // A message of type 0 with content "ping" in channel 20, sent again each round until
            // answered.
            discord.dispatchMessage(boost::json::parse(
                R"({"id":"10","channel_id":"20","guild_id":"30","type":0,"content":"ping",)"
                R"("author":{"id":"40","username":"alice"},"member":{"nick":null,"roles":[]}})"));
            runner->waitForReadyRead(200);
            // takeCalls empties the fake's call log; only POST calls count as answers.
            for (auto& call : discord.takeCalls())
                if (call.method == "POST") answers.push_back(call);
            return !answers.empty();
        },
        20000))
        << runner->readAllStandardError().toStdString();
    // The answer goes to the channel the message came from, 20.
    EXPECT_EQ(answers[0].route(), "POST /channels/20/messages");
    // The header is "Bot " followed by the stored token.
    EXPECT_EQ(answers[0].authorization, "Bot bot-token");
    // With "everyone" false, allowed_mentions gets an empty parse list, so the message mentions no
    // one.
    EXPECT_EQ(boost::json::serialize(answers[0].json()),
              R"({"content":"pong","allowed_mentions":{"parse":[]}})");
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(10000));
}

namespace {

// Sends the raw request and reads until the runner closes the connection.
QByteArray askRaw(quint16 port, const QByteArray& request) {
    // A plain TCP socket, so malformed and oversized requests reach the server exactly as written.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray reply;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    // If no connection is made within waitFor's default time, the reply is empty, which fails the
    // callers' checks.
    if (!lattiscope::testing::waitFor(
            [&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(request);
    // Waits up to 10 seconds for the server to close, then returns whatever arrived, closed or
    // not.
    lattiscope::testing::waitFor([&] { return closed; }, 10000);
    return reply;
}

} // namespace

// Whoever watches the stream PC asks the runner how it is: a failed run shows with where and
// why; anything but a GET of /health gets its error status, and nothing ends the runner.
TEST_F(RunnerTest, TheHealthAddressTellsFailedRunsAndRefusesOtherRequests) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // A port that was free a moment ago and now has no listener, so the project's GET fails to
    // connect.
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // Started runs a GET to that closed port; the failure becomes a failed run at the node
    // "Fetch".
    const QString path = projectFile(
        "failing.json",
        QString(R"({"graphIdCounter": 1, "graphs": [{"id": 0, "name": "Main", "nodeIdCounter": 2,
      "nodes": {
        "0": {"id": 0, "name": "Started", "position": [0, 0], "schema": {"package": "Utils", "id": "Lattiscope Started"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Fetch", "position": [0, 0], "schema": {"package": "HTTP Requests", "id": "GET"}, "defaultValues": {"url": "http://127.0.0.1:%1/"}}},
      "connections": [{"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}}]}]})")
            .arg(closedPort));
    // --health-port 0 lets the system choose the port, and the runner logs the address it got.
    std::unique_ptr<QProcess> runner(start({"--startup-delay", "0", "--health-port", "0", path}));
    QString err;
    quint16 port = 0;
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            err += QString::fromUtf8(runner->readAllStandardError());
            const qsizetype at = err.indexOf("health at http://127.0.0.1:");
            if (at >= 0) port = err.mid(at + 27).section('/', 0, 0).toUShort();
            return port != 0;
        },
        15000))
        << err.toStdString();

    QJsonObject health;
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] {
            // A minimal HTTP/1.1 request, asked again until the failed run shows up.
            const QByteArray reply = askRaw(port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
            // The JSON body starts after the blank line that ends the headers, four bytes past
            // "\r\n\r\n".
            health = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
            return !health["failedRuns"].toArray().isEmpty();
        },
        15000));
    // One failed run raises the level to "warning".
    EXPECT_EQ(health["level"].toString(), "warning");
    const QJsonObject failed = health["failedRuns"].toArray().first().toObject();
    // The failed run names its graph and its node by name, and gives a non-empty error.
    EXPECT_EQ(failed["graph"].toString(), "Main");
    EXPECT_EQ(failed["node"].toString(), "Fetch");
    EXPECT_FALSE(failed["error"].toString().isEmpty());

    // Each request the server refuses, with the status line its reply must start with.
    const struct {
        QByteArray request;
        QByteArray status;
    } refused[] = {
        {"POST /health HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
        {"GET /secrets HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"nonsense\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /health HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), "HTTP/1.1 431 "},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(askRaw(port, c.request).startsWith(c.status)) << c.request.left(30).data();
    // None of these requests ended the runner.
    EXPECT_EQ(runner->state(), QProcess::Running);
    runner->terminate();
    EXPECT_TRUE(runner->waitForFinished(10000));
}

// The example's scenario rehearses an hour of alerts in moments: queued alerts wait for the
// one shown, on the scenario's own clock, and nothing reaches the WebSocket Server's clients.
// Each example project loads whole and, rehearsed on its scenario, does what its expected
// list says: what streamers set up first keeps working.
TEST_F(RunnerTest, EveryExampleRehearsesItsScenarioAsExpected) {
    // Counts the example folders that have a project.
    int examples = 0;
    for (const QFileInfo& folder :
         QDir(EXAMPLES_DIR).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir example(folder.filePath());
        // Only folders with a project.json count as examples.
        if (!example.exists("project.json")) continue;
        SCOPED_TRACE(folder.fileName().toStdString());
        ++examples;
        // Each example is rehearsed on its own scenario, and its actions are compared with its own
        // expected list.
        Result r = run({"--scenario", example.filePath("scenario.jsonl"), "--expect",
                        example.filePath("expected.jsonl"), example.filePath("project.json")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Every node of an example must have its package.
        EXPECT_FALSE(r.err.contains("kept without their packages")) << r.err.toStdString();
    }
    // At least one example must have run, or the loop proved nothing.
    EXPECT_GT(examples, 0) << "no example found in " << EXAMPLES_DIR;
}

// The expected list passes; a changed one fails with the difference; a broken scenario says
// which line.
TEST_F(RunnerTest, AScenarioIsRehearsedOnItsOwnClockAndComparedWithTheExpectedActions) {
    const QString folder = QString(EXAMPLES_DIR) + "/rehearsal/";
    const QString project = folder + "overlay-alerts.json";
    const QString scenario = folder + "overlay-alerts.scenario.jsonl";
    const QString expected = folder + "overlay-alerts.expected.jsonl";
    // The scenario drives the events on its own clock, and --expect compares the would-be actions
    // with the file.
    Result r = run({"--scenario", scenario, "--expect", expected, project});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile expectedFile(expected);
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expectedText = expectedFile.readAll();
    // stdout must match the expected file byte for byte.
    EXPECT_EQ(r.out.toUtf8(), expectedText) << "each would-be action is one JSON line";

    QByteArray changed = expectedText;
    // Changes one word in the expected list, so it no longer matches the actions.
    changed.replace("Ben!", "Bea!");
    const QString wrong = projectFile("wrong.jsonl", QString::fromUtf8(changed));
    r = run({"--scenario", scenario, "--expect", wrong, project});
    // A mismatch exits with 1 and names the differing action, the third, with both the expected
    // and the actual word.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("the actions differ from " + wrong)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("action 3:")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Bea!") && r.err.contains("Ben!")) << r.err.toStdString();

    // Each broken scenario line, with a part of the error its report must contain: the file and
    // line with a colon, or the words of the complaint.
    const struct {
        const char* line;
        const char* error;
    } broken[] = {
        {R"({"atMs": "soon", "graph": "Alerts", "event": "Alert In"})", ":1: \"atMs\" must be"},
        {R"({"atMs": 0, "graph": "Alerts", "event": "Nobody"})", "line 1: no event node Nobody"},
        {R"({"atMs": 0, "graph": "Alerts", "event": "Alert In", "data": {"port": "x"}})",
         "line 1: "},
        {"not json", ":1: not a JSON object"},
    };
    // Each broken line is written to the same file in turn, replacing the one before.
    for (const auto& c : broken) {
        r = run({"--scenario", projectFile("broken.jsonl", c.line), project});
        // A broken scenario is refused like an unreadable project, with status 2.
        EXPECT_EQ(r.exitCode, 2) << c.line;
        EXPECT_TRUE(r.err.contains(c.error)) << c.line << "\n" << r.err.toStdString();
    }
}

// The Debian package as a user's machine gets it: made by CPack from this build, checked by
// lintian, unpacked into a temporary root (dpkg-deb -x) and its programs started from there.

#include "WindowClasses.h"
#include "XServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

using lattiscope::testing::shownWindowClasses;
using lattiscope::testing::XServer;
using lattiscope::testing::XWindowDriver;

namespace {

struct Result {
    int exitCode = -1;
    std::string out, err;
    // What to show when a check on the result fails.
    std::string said() const { return out + err; }
};

QProcessEnvironment offscreen() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DBUS_SESSION_BUS_ADDRESS"); // secrets stay in the data folder
    return environment;
}

// Runs a program to its end; one that does not start or does not end reports that instead.
Result run(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = offscreen()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {-1, {}, (program + " did not finish: " + process.errorString()).toStdString()};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The keys of a menu entry's [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QString& path) {
    std::map<QString, QString> entry;
    for (const QString& line : readText(path).split('\n'))
        if (qsizetype equals = line.indexOf('='); equals > 0)
            entry[line.left(equals)] = line.mid(equals + 1);
    return entry;
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        workspace_ = new QTemporaryDir;
        QString out = workspace_->filePath("out");
        made_ = run(CPACK_COMMAND, {"--config", CPACK_CONFIG, "-B", out});
        QStringList debs = QDir(out).entryList({"lattiscope_*.deb"}, QDir::Files);
        if (made_.exitCode != 0 || debs.size() != 1) return;
        deb_ = out + "/" + debs.first();
        unpacked_ = run("dpkg-deb", {"-x", deb_, workspace_->filePath("root")});
    }
    static void TearDownTestSuite() {
        delete workspace_;
        workspace_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(deb_.isEmpty()) << "cpack made no package: " << made_.said();
        ASSERT_EQ(unpacked_.exitCode, 0) << unpacked_.said();
    }

    // A path under the unpacked package's /usr.
    static QString installed(const QString& path) {
        return workspace_->filePath("root/usr/" + path);
    }
    static QString desktopFile() {
        return installed("share/applications/" LATTISCOPE_APP_ID ".desktop");
    }
    static QString scratch(const QString& name) { return workspace_->filePath(name); }

    static inline QTemporaryDir* workspace_ = nullptr;
    static inline Result made_, unpacked_;
    static inline QString deb_;
};

TEST_F(Package, LintianFindsNoErrors) {
    Result lintian = run("lintian", {"--fail-on", "error", deb_});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.said();
}

// dpkg-shlibdeps names the libraries the programs link; what they load at run time is named
// by hand and must still be there.
TEST_F(Package, DependsOnWhatTheProgramsLinkAndLoad) {
    QString depends = QString::fromStdString(run("dpkg-deb", {"--field", deb_, "Depends"}).out);
    QStringList names;
    for (const QString& dependency : depends.split(','))
        names << dependency.trimmed().section(' ', 0, 0);
    for (const char* package : {"libqt6widgets6", "libqt6multimedia6", "libsqlite3-0", "libasound2",
                                "libxtst6", "libcurl4", "gstreamer1.0-plugins-good"})
        EXPECT_TRUE(names.contains(package))
            << package << " missing from " << depends.toStdString();
}

TEST_F(Package, BothProgramsSayTheVersionOfTheBuild) {
    struct Case {
        const char* program;
        std::string says;
    } cases[] = {
        {"lattiscope", "Lattiscope " LATTISCOPE_VERSION "\n"},
        {"lattiscope-run", "lattiscope-run " LATTISCOPE_VERSION "\n"},
    };
    for (const auto& c : cases) {
        Result r = run(installed("bin/") + c.program, {"--version"});
        EXPECT_EQ(r.exitCode, 0) << c.program << ": " << r.said();
        EXPECT_EQ(r.out, c.says) << c.program;
    }
}

// Each manual page renders and documents the program's own options.
TEST_F(Package, ManualPagesDescribeEachProgram) {
    if (QStandardPaths::findExecutable("man").isEmpty()) GTEST_SKIP() << "man is not installed";
    struct Case {
        const char* program;
        const char* option;
    } cases[] = {{"lattiscope", "--screenshot"}, {"lattiscope-run", "--run-node"}};
    for (const auto& c : cases) {
        Result r = run("man", {"-l", installed("share/man/man1/") + c.program + ".1.gz"});
        EXPECT_EQ(r.exitCode, 0) << c.program << ": " << r.said();
        EXPECT_NE(r.out.find(c.option), std::string::npos) << c.program << ": " << r.said();
        EXPECT_NE(r.out.find("--version"), std::string::npos) << c.program << ": " << r.said();
    }
}

TEST_F(Package, TheRunnerRunsTheShippedExample) {
    QDir().mkpath(scratch("runner-data"));
    Result r = run(installed("bin/lattiscope-run"),
                   {"--data-dir", scratch("runner-data"), "--startup-delay", "0",
                    "--exit-when-idle", installed("share/doc/lattiscope/examples/hello.json")});
    EXPECT_EQ(r.exitCode, 0) << r.said();
    EXPECT_EQ(r.out, "Hello, stream! Counting to three:\n1\n2\n3\n") << r.said();
}

// The window offers the examples from where the package puts them; each comes with its
// scenario and the actions it should lead to.
TEST_F(Package, TheInstalledExamplesRehearseAsExpected) {
    const QDir examples(installed("share/lattiscope/examples"));
    const QStringList folders = examples.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(folders.isEmpty()) << "no examples installed";
    QDir().mkpath(scratch("example-data"));
    for (const QString& name : folders) {
        SCOPED_TRACE(name.toStdString());
        const QDir example(examples.filePath(name));
        Result r = run(installed("bin/lattiscope-run"),
                       {"--data-dir", scratch("example-data"), "--scenario",
                        example.filePath("scenario.jsonl"), "--expect",
                        example.filePath("expected.jsonl"), example.filePath("project.json")});
        EXPECT_EQ(r.exitCode, 0) << r.said();
    }
}

TEST_F(Package, TheApplicationShowsItsWindowOffscreen) {
    QDir().mkpath(scratch("app-data"));
    QString picture = scratch("window.png");
    Result r = run(installed("bin/lattiscope"),
                   {"--data-dir", scratch("app-data"), "--screenshot", picture});
    ASSERT_EQ(r.exitCode, 0) << r.said();
    QImage window(picture);
    EXPECT_GE(window.width(), 800);
    EXPECT_GE(window.height(), 600);
}

// The menu starts the installed program, the desktop groups its window under the entry by the
// window's class, and the entry's icon is there at every size a menu or dock may ask for.
TEST_F(Package, TheMenuEntryMatchesTheProgramItsWindowAndItsIcon) {
    auto entry = desktopEntry(desktopFile());
    // The program, then the files the menu hands it.
    const QStringList exec = entry["Exec"].split(' ');
    ASSERT_TRUE(QFile::exists(installed("bin/" + exec.front()))) << entry["Exec"].toStdString();
    EXPECT_EQ(exec.mid(1), QStringList{"%F"});

    QString icon = entry["Icon"];
    EXPECT_TRUE(QFile::exists(installed("share/icons/hicolor/scalable/apps/" + icon + ".svg")));
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        QImage png(installed(QString("share/icons/hicolor/%1x%1/apps/").arg(size) + icon + ".png"));
        EXPECT_EQ(png.size(), QSize(size, size)) << size;
    }

    XServer server;
    if (!server.failure().isEmpty())
        GTEST_SKIP() << "no X server: " << server.failure().toStdString();
    QProcessEnvironment environment = offscreen();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", server.displayName());
    QDir().mkpath(scratch("window-data"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(installed("bin/" + exec.front()), {"--data-dir", scratch("window-data")});
    XWindowDriver window(server);
    ASSERT_TRUE(window.findWindow("Lattiscope")) << "the window did not appear";
    EXPECT_TRUE(shownWindowClasses(server.display()).contains(entry["StartupWMClass"]))
        << "StartupWMClass=" << entry["StartupWMClass"].toStdString() << " names no window in "
        << shownWindowClasses(server.display()).join(", ").toStdString();
    window.close();
    EXPECT_TRUE(app.waitForFinished(15000));
}

TEST_F(Package, DesktopIntegrationPassesItsValidators) {
    struct Case {
        const char* program;
        QStringList arguments;
    } cases[] = {
        {"desktop-file-validate", {desktopFile()}},
        // The metainfo itself, then its ties to the menu entry and the icon in the tree.
        {"appstreamcli",
         {"validate", "--no-net", installed("share/metainfo/" LATTISCOPE_APP_ID ".metainfo.xml")}},
        {"appstreamcli", {"validate-tree", "--no-net", workspace_->filePath("root")}},
    };
    for (const auto& c : cases) {
        Result r = run(c.program, c.arguments);
        EXPECT_EQ(r.exitCode, 0) << c.program << ": " << r.said();
    }
}

// The newest release the metainfo lists is this build's, and its screenshot is a file of the
// repository (the address points into it).
TEST_F(Package, TheMetainfoNamesThisVersionAndAScreenshotWeHave) {
    QXmlStreamReader xml(readText(installed("share/metainfo/" LATTISCOPE_APP_ID ".metainfo.xml")));
    QString newestRelease, screenshot;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"release" && newestRelease.isEmpty())
            newestRelease = xml.attributes().value("version").toString();
        if (xml.name() == u"image" && screenshot.isEmpty()) screenshot = xml.readElementText();
    }
    EXPECT_EQ(newestRelease.toStdString(), LATTISCOPE_VERSION);
    QString inRepository = screenshot.section("/main/", 1);
    EXPECT_FALSE(QImage(QString(SOURCE_DIR) + "/" + inRepository).isNull())
        << screenshot.toStdString();
}

// Checked offline: the instance's unit is read as systemd would, with the program its
// ExecStart names found where the package installs it and its manual page in the package.
TEST_F(Package, TheRunnerServiceVerifies) {
    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QString unit = readText(installed("lib/systemd/user/lattiscope-run@.service"));
    const QString execStart = "ExecStart=lattiscope-run ";
    ASSERT_TRUE(unit.contains(execStart)) << unit.toStdString();
    unit.replace(execStart, "ExecStart=" + installed("bin/lattiscope-run") + " ");
    QString instance = scratch("lattiscope-run@stream.service");
    QFile file(instance);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(unit.toUtf8());
    file.close();

    QProcessEnvironment environment = offscreen();
    environment.insert("MANPATH", installed("share/man"));
    Result r = run("systemd-analyze", {"verify", instance}, environment);
    EXPECT_EQ(r.exitCode, 0) << r.said();
    EXPECT_EQ(r.err, "") << r.said();
}

} // namespace

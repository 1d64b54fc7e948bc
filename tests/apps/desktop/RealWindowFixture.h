#pragma once

// The real application in a real X window under Xvfb, started on a data folder of its own:
// what the real-window tests share.

#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "XServer.h"
#include "core/services/KeyValueStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace lattiscope::testing {

inline QByteArray fixture(const QString& name) {
    QFile file(QString(FIXTURES_DIR) + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RealWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_->failure().isEmpty())
            GTEST_SKIP() << "no X server: " << server_->failure().toStdString();
    }
    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(5000);
        }
    }

    // Stores what the application finds at its next start.
    void store(const QString& key, const QString& value) {
        KeyValueStore(data_.path()).set(key, value);
    }
    std::optional<QString> stored(const QString& key) {
        return KeyValueStore(data_.path()).get(key);
    }
    // A remembered file path as the store holds it: a JSON text.
    void rememberProjectFile(const QString& path) {
        store("currentProjectUrl",
              QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    }
    QJsonObject storedProject() {
        return QJsonDocument::fromJson(stored("project").value_or("").toUtf8()).object();
    }

    // Starts the application on the data folder and waits for its window.
    void start(const std::map<QString, QString>& settings = {}, const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : settings)
            environment.insert(name, value);
        environment.insert("DISPLAY", server_->displayName());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        app_.setProcessEnvironment(environment);
        app_.setProgram(APP_PATH);
        app_.setArguments(QStringList{"--data-dir", data_.path()} + arguments);
        app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app_.start();
        ASSERT_TRUE(app_.waitForStarted(10000));
        window_ = std::make_unique<XWindowDriver>(*server_);
        ASSERT_TRUE(window_->findWindow("Lattiscope")) << "the window did not appear";
    }
    // Closes the window as a user does and waits for the program to end.
    void quit() {
        window_->close();
        ASSERT_TRUE(app_.waitForFinished(15000))
            << "the program did not end after its window closed";
        EXPECT_EQ(app_.exitCode(), 0);
    }

    // Where a graph point is drawn: found from the one pure node's header on the screen, so
    // the test does not depend on sidebar widths or the header bar's height.
    QPoint onCanvas(QPointF graphPoint) {
        QRect header = pureHeader();
        EXPECT_FALSE(header.isEmpty()) << "the Format String node is not on the screen";
        QPointF origin = QPointF(header.topLeft()) - QPointF(1, 1) - kFormatStringPosition;
        return (origin + graphPoint).toPoint();
    }
    // The one pure node's header (Format String's) on the screen; empty when it is not shown.
    QRect pureHeader() {
        QImage picture = window_->grab();
        QRect header;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == kPureHeader) header |= QRect(x, y, 1, 1);
        return header;
    }
    // How many light pixels (text, filled glyphs) the area of the window shows.
    int lightPixels(const QRect& area) {
        QImage picture = window_->grab();
        int light = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                QColor c = picture.pixelColor(x, y);
                if (std::min({c.red(), c.green(), c.blue()}) > 200) ++light;
            }
        return light;
    }
    // Whether any pixel shows the colour, each channel within `tolerance` (nodes are drawn
    // into pictures first, which may move a channel by a few steps).
    bool shows(const QColor& colour, int tolerance = 0) {
        QImage picture = window_->grab();
        auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                QColor c = picture.pixelColor(x, y);
                if (near(c.red(), colour.red()) && near(c.green(), colour.green()) &&
                    near(c.blue(), colour.blue()))
                    return true;
            }
        return false;
    }
    // Where the colour fills a square of 9 by 9 pixels (its corners checked), the first such
    // place from the top left: a filled shape of it, not a line.
    std::optional<QPoint> whereFilled(const QColor& colour) {
        const QImage picture = window_->grab();
        const QRgb wanted = colour.rgb();
        auto is = [&](int x, int y) {
            return x < picture.width() && y < picture.height() &&
                   (picture.pixel(x, y) & RGB_MASK) == (wanted & RGB_MASK);
        };
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (is(x, y) && is(x + 8, y) && is(x, y + 8) && is(x + 8, y + 8))
                    return QPoint(x + 4, y + 4);
        return std::nullopt;
    }
    // Starts on the fixture with both graphs open as tabs, Main shown and Format String selected.
    void startOnFieldsFixture(const QString& file = "fields.json") {
        store("project", QString::fromUtf8(fixture(file)));
        store("graph-states", kTwoTabs);
        // Only the graph list open: the sidebar needs no scroll bar, and its + stays put.
        store("sidebar-Project", R"(["Graphs"])");
        start();
    }
    QJsonObject storedNodes() {
        return storedProject()["graphs"].toArray()[0].toObject()["nodes"].toObject();
    }
    std::string storedDefault(const char* node, const char* input) {
        return storedNodes()[node]
            .toObject()["defaultValues"]
            .toObject()[input]
            .toString()
            .toStdString();
    }

    // Whether the screen shows every one of the words, read from its picture as a user reads
    // it (by OCR, on a picture made larger and black on white), within the time given.
    bool screenSays(const QStringList& words, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        do {
            lastRead_ = readScreen({});
            bool all = true;
            for (const QString& word : words)
                all = all && lastRead_.contains(word);
            if (all) return true;
            QThread::msleep(200);
        } while (!deadline.hasExpired());
        return false;
    }
    QString lastRead_;

    // Where the screen shows the word, in window coordinates (the middle of the first
    // place it shows), within the time given.
    std::optional<QPoint> whereScreenSays(const QString& word, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        do {
            // Tab-separated: level, page, block, paragraph, line, word, left, top, width,
            // height, confidence, text; in the doubled picture's pixels.
            for (const QString& line : readScreen({"tsv"}).split('\n')) {
                QStringList fields = line.split('\t');
                QString text = fields.size() < 12 ? QString() : fields[11].trimmed();
                while (text.endsWith(':') || text.endsWith(',') || text.endsWith('.'))
                    text.chop(1);
                if (text != word) continue;
                QPoint middle((fields[6].toInt() + fields[8].toInt() / 2) / 2,
                              (fields[7].toInt() + fields[9].toInt() / 2) / 2);
                return middle - window_->screenOrigin();
            }
            QThread::msleep(200);
        } while (!deadline.hasExpired());
        return std::nullopt;
    }
    // Opens the context menu at `at` and clicks its entry, until `done` says the entry did its
    // work. On a loaded machine a click can reach the menu before it takes input: the entry
    // is clicked once the menu has finished drawing, and a try that did nothing closes what
    // is open and opens the menu again. `button` 1 opens a button's menu.
    bool chooseFromMenu(QPoint at, const QString& entry, const std::function<bool()>& done,
                        int button = 3) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0) {
                window_->key("Escape");
                window_->settle();
            }
            window_->click(at, button);
            if (const std::optional<QPoint> where = whereScreenSays(entry, 8000)) {
                window_->settle();
                window_->click(*where);
                if (done()) return true;
            }
        }
        return false;
    }
    // Answers the file dialog just opened with the path, until `done` says the program took
    // it: a file dialog can take keys a moment after it shows, so the path is typed again
    // over whatever of it arrived.
    bool answerFileDialog(const QString& path, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            window_->key("a", {"Control_L"});
            window_->type(path);
            window_->key("Return");
            if (waitFor(done, 8000)) return true;
        }
        return false;
    }

    // What OCR reads on the screen, as a user reads it: on a picture made larger and black on
    // white. `format` adds tesseract's output formats ("tsv").
    QString readScreen(const QStringList& format) {
        QImage picture = window_->grabScreen().convertToFormat(QImage::Format_Grayscale8);
        // The theme is light text on dark greys: light becomes black, the rest white.
        for (int y = 0; y < picture.height(); ++y) {
            uchar* line = picture.scanLine(y);
            for (int x = 0; x < picture.width(); ++x)
                line[x] = line[x] > 95 ? 0 : 255;
        }
        picture =
            picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QDir().mkpath(OUTPUT_DIR); // not left to the screenshot test running first
        const QString path = QString(OUTPUT_DIR) + "/screen.png";
        picture.save(path);
        QProcess ocr;
        ocr.start("tesseract", QStringList{path, "stdout", "--psm", "11"} + format);
        ocr.waitForFinished(30000);
        return QString::fromUtf8(ocr.readAllStandardOutput());
    }

    // Puts text on the X clipboard as another program would: xclip owns it from then on.
    bool setClipboard(const QByteArray& text) {
        QProcess xclip;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", server_->displayName());
        xclip.setProcessEnvironment(environment);
        xclip.start("xclip", {"-selection", "clipboard", "-i"});
        if (!xclip.waitForStarted(5000)) return false;
        xclip.write(text);
        xclip.closeWriteChannel();
        return xclip.waitForFinished(5000) && xclip.exitCode() == 0;
    }
    // Waits for the store to hold what `holds` wants of the project.
    bool storedProjectBecomes(const std::function<bool(const QJsonObject&)>& holds) {
        QDeadlineTimer deadline(10000);
        while (!holds(storedProject()) && !deadline.hasExpired())
            QThread::msleep(20);
        return holds(storedProject());
    }
    QByteArray fileText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A PATH whose xdg-open, the browser the program opens pages with, only records the page.
    QString recordingBrowserPath() {
        QFile browser(data_.filePath("xdg-open"));
        EXPECT_TRUE(browser.open(QIODevice::WriteOnly));
        browser.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + openedPage() + "'\n").toUtf8());
        browser.close();
        browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return data_.path() + ":" + qEnvironmentVariable("PATH");
    }
    QString openedPage() { return data_.filePath("opened-page"); }
    // Opens the account page from the login dialog, as the user does; the login's one-time
    // value the page was opened with, empty when no page was opened.
    std::string openAccountPage(XWindowDriver& dialog) {
        dialog.key("Return"); // "Open Lattiscope Web", the dialog's one button
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(openedPage()) && !deadline.hasExpired())
            QThread::msleep(20);
        QUrl page(QString::fromUtf8(fileText(openedPage())));
        return QUrlQuery(page).queryItemValue("state").toStdString();
    }
    // Posts the account token to the program as the account service's page opened with the
    // login's one-time value (`state`) does, once the program listens on the port; false when
    // it never did.
    static bool postAccountToken(uint16_t port, const std::string& token,
                                 const std::string& state) {
        const std::string body = "\"" + token + "\"";
        const std::string post = "POST /session?state=" + state +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        QDeadlineTimer deadline(10000);
        while (statusLine(httpExchange(port, post)) != "HTTP/1.1 200 OK")
            if (deadline.hasExpired()) return false;
        return true;
    }

    static inline const QColor kPureHeader{0, 142, 98};
    // The header bar's buttons, in window coordinates.
    static constexpr QPoint kConnectionsButton{20, 22};
    static constexpr QPoint kSaveButton{50, 22};
    static constexpr QPoint kLoadButton{80, 22};
    // At the right end of the header bar, however wide the window opened.
    QPoint logInButton() const { return {window_->grab().width() - 30, 24}; }
    static constexpr QPoint kAddGraphButton{232, 92}; // beside the graph list's search field
    static constexpr QPointF kFormatStringPosition{40, 200};
    // In graph units: the middle of Print's value field, and of Format String's "who" field.
    static constexpr QPointF kPrintField{137, 112};
    static constexpr QPointF kWhoField{130, 242};
    static constexpr QPointF kEmptyCanvas{240, 120};
    static constexpr QPointF kFormatStringHeader{60, 210};
    static constexpr QPointF kFirstPrintHeader{60, 50};
    static constexpr QPointF kSecondPrintExecInput{55, 372}; // its exec input's glyph
    static constexpr const char* kTwoTabs =
        R"([{"id":0,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[{"type":"node","id":1}]},)"
        R"({"id":1,"translate":{"x":0,"y":0},"scale":1,"selectedItemIds":[]}])";

    static inline XServer* server_ = nullptr;
    QTemporaryDir data_;
    QProcess app_;
    std::unique_ptr<XWindowDriver> window_;
};

} // namespace lattiscope::testing
